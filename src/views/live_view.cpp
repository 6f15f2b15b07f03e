/*
 * Shows live curves in a frameless tool window that can be docked under another window. The
 * constructor fixes the size and calls prepare() for the axes and title; each paintEvent builds
 * the picture afresh from data_, and set_note() only stores its text and requests a repaint.
 */
#include "views/live_view.h"

#include <qdrawutil.h>
#include <QPainter>

#include "views/dialog_units.h"
#include "views/key_rule.h"

namespace tesk::views {
namespace {

// The width of the window's own raised frame, in pixels.
constexpr int kFrameWidth = 2;

}  // namespace

LiveView::LiveView(const LiveViewData& curves, QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), data_(curves) {
  setObjectName("LiveView");
  // Showing the window leaves the keyboard focus where it was.
  setAttribute(Qt::WA_ShowWithoutActivating);
  // These margins make contentsRect() in paintEvent leave out the raised frame.
  setContentsMargins(kFrameWidth, kFrameWidth, kFrameWidth, kFrameWidth);
  const DialogUnits units(font());
  setFixedSize(units.size(362, 118));
  keep_enter_and_escape(this);
  prepare();
}

void LiveView::prepare() {
  // With no points the axes and title stay as they were.
  if (data_.n == 0) return;
  axes_ = picture_axes(live_view_picture(data_));
  title_ = QString::fromStdString(live_view_title(data_.plot_kind, data_.data_kind));
}

void LiveView::dock_below(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  // Top plus height is the first row beneath the frame: 100 + 300 gives 400, where QRect::bottom()
  // would give 399.
  move(frame.left(), frame.top() + frame.height());
}

void LiveView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  qDrawWinPanel(&painter, rect(), palette(), false);

  // Margins of 1/80 of the width and 1/50 of the height around the picture.
  const QRect client = contentsRect();
  const int dx = client.width() / 80;
  const int dy = client.height() / 50;
  painter.setRenderHint(QPainter::Antialiasing, true);
  // The note is placed by the frame returned here, so the plot must be painted first.
  layout_ = paint_plot(painter, client.adjusted(dx, dy, -dx, -dy), live_view_picture(data_));
  if (!note_.isEmpty() && layout_.frame.isValid()) {
    // On white, so that the curves beneath do not hide it.
    const QFontMetrics metrics = painter.fontMetrics();
    const QString text = metrics.elidedText(note_, Qt::ElideRight, layout_.frame.width() - 8);
    const QRect box(layout_.frame.left() + 3, layout_.frame.top() + 3,
                    metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
    painter.fillRect(box, QColor(255, 255, 255, 230));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, text);
  }
}

void LiveView::set_note(const QString& note) {
  if (note == note_) return;
  note_ = note;
  update();
}

}  // namespace tesk::views
