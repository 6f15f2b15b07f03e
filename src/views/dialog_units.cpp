#include "views/dialog_units.h"

#include <qdrawutil.h>
#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QWidget>
#include <algorithm>

namespace tesk::views {
namespace {

// units · base / divisor, rounded half away from zero (the templates' MulDiv).
int scale(int units, int base, int divisor) {
  const int product = units * base;
  return product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  // The average width of the 52 Latin letters, rounded to the nearest pixel,
  // as dialog base units are taken. (The font's own average character width
  // is often narrower than real text, and the templates' texts would not fit.)
  const int letters = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  char_width_ = std::max(1, (letters / 26 + 1) / 2);
  char_height_ = std::max(1, metrics.height());
}

int DialogUnits::x(int units) const {
  return scale(units, char_width_, 4);
}

int DialogUnits::y(int units) const {
  return scale(units, char_height_, 8);
}

QSize DialogUnits::size(int width, int height) const {
  return QSize(x(width), y(height));
}

QRect DialogUnits::rect(int left, int top, int width, int height) const {
  return QRect(x(left), y(top), x(width), y(height));
}

void place(QWidget* widget, const DialogUnits& units, int left, int top, int width, int height) {
  QRect r = units.rect(left, top, width, height);
  const QSize hint = widget->sizeHint();
  // Texts grow; edit fields and combo boxes keep their width (their size hint
  // asks for room for many characters, not for what they hold).
  const bool has_text =
      qobject_cast<QLabel*>(widget) != nullptr || qobject_cast<QAbstractButton*>(widget) != nullptr;
  if (has_text && hint.width() > r.width()) r.setWidth(hint.width());
  if (hint.height() > r.height()) {
    const int grow = hint.height() - r.height();
    r.adjust(0, -grow / 2, 0, grow - grow / 2);
  }
  widget->setGeometry(r);
}

GroupFrame::GroupFrame(const QString& title, QWidget* parent) : QWidget(parent), title_(title) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void GroupFrame::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  const QFontMetrics metrics = painter.fontMetrics();
  const int line = metrics.height() / 2;
  qDrawShadeRect(&painter, 0, line, width(), height() - line, palette(), true, 1);
  if (title_.isEmpty()) return;
  // The title interrupts the top line, with a little room on either side.
  const int gap = metrics.averageCharWidth() / 2 + 1;
  const int indent = metrics.averageCharWidth() + 2;
  const QRect title_rect(indent, 0, metrics.horizontalAdvance(title_) + 2 * gap, metrics.height());
  painter.fillRect(title_rect, palette().window());
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(title_rect, Qt::AlignCenter, title_);
}

}  // namespace tesk::views
