// Helpers for driving the real windows in tests: file choosers answered by
// the test, a script of answers for the dialogs the windows open, and clicks
// on controls found by their ids.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QString>
#include <QTest>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "views/file_choosers.h"

namespace tesk::views::testing {

// File choosers whose answers the test gives in advance; every request is kept.
class ScriptedChoosers : public FileChoosers {
 public:
  std::deque<std::optional<std::string>> open_answers;  // empty: cancel
  // The save chooser's answer for a request; by default the proposed path.
  std::function<std::optional<std::string>(const FileRequest&)> save_answer;
  std::vector<FileRequest> open_requests;
  std::vector<FileRequest> save_requests;

  std::optional<std::string> open(QWidget* /*owner*/, const FileRequest& request) override {
    open_requests.push_back(request);
    if (open_answers.empty()) return std::nullopt;
    std::optional<std::string> answer = open_answers.front();
    open_answers.pop_front();
    return answer;
  }
  std::optional<std::string> save(QWidget* /*owner*/, const FileRequest& request) override {
    save_requests.push_back(request);
    if (save_answer) return save_answer(request);
    return request.proposed_path;
  }
};

// The answers to the dialogs a window opens, one step per dialog in the order
// they appear. A step must close its dialog. A dialog without a step fails
// the test and is closed.
class DialogScript {
 public:
  using Step = std::function<void(QDialog&)>;

  void then(Step step) { steps_.push_back(std::move(step)); }
  // A step for the very next dialog, before those already given.
  void first(Step step) { steps_.push_front(std::move(step)); }
  std::size_t remaining() const { return steps_.size(); }
  std::vector<QString> seen() const { return seen_; }

  void operator()(QDialog& dialog) {
    seen_.push_back(dialog.objectName());
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << dialog.objectName().toStdString();
      dialog.reject();
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    step(dialog);
    if (dialog.isVisible()) {
      ADD_FAILURE() << "the step left " << dialog.objectName().toStdString() << " open";
      dialog.reject();
    }
  }

 private:
  std::deque<Step> steps_;
  std::vector<QString> seen_;
};

// The control with object name `id` in `parent`; fails the test when absent.
template <typename Widget = QWidget>
Widget* control(const QWidget& parent, const char* id) {
  auto* widget = parent.findChild<Widget*>(id);
  EXPECT_NE(widget, nullptr) << "no control " << id << " in " << parent.objectName().toStdString();
  return widget;
}

// A left click on the control, as the user makes it: in its middle, or on the
// indicator of a radio button (its text may end before the middle). The
// control's window is made the active one first, as the user's click would.
inline void click(const QWidget& parent, const char* id) {
  auto* widget = control(parent, id);
  if (widget == nullptr) return;
  QWidget* window = widget->window();
  if (QApplication::activeWindow() != window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    // The platform may have activated the window without telling the
    // widgets (a dialog over its owner on the offscreen platform).
    QApplication::setActiveWindow(window);
  }
  QPoint at = widget->rect().center();
  if (qobject_cast<QRadioButton*>(widget) != nullptr) at.setX(widget->height() / 2);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at);
}

// Replaces the text of an edit field, as typed.
inline void type_into(const QWidget& parent, const char* id, const QString& text) {
  if (auto* edit = control<QLineEdit>(parent, id)) {
    edit->clear();
    QTest::keyClicks(edit, text);
  }
}

inline bool checked(const QWidget& parent, const char* id) {
  auto* button = control<QAbstractButton>(parent, id);
  return button != nullptr && button->isChecked();
}

inline QString text_of(const QWidget& parent, const char* id) {
  if (auto* edit = parent.findChild<QLineEdit*>(id)) return edit->text();
  return {};
}

}  // namespace tesk::views::testing
