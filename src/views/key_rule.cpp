#include "views/key_rule.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QObject>
#include <QWidget>

namespace tesk::views {
namespace {

bool is_enter_or_escape(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape;
}

// Swallows Enter and Escape on the window (which sees them when the focused
// control passed them on) and on its buttons.
class EnterEscapeFilter : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!is_enter_or_escape(event)) return QObject::eventFilter(watched, event);
    event->accept();
    return true;
  }
};

}  // namespace

void keep_enter_and_escape(QWidget* window) {
  auto* filter = new EnterEscapeFilter(window);
  window->installEventFilter(filter);
  for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
    button->installEventFilter(filter);
  }
}

}  // namespace tesk::views
