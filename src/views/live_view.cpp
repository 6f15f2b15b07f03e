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
  setAttribute(Qt::WA_ShowWithoutActivating);
  setContentsMargins(kFrameWidth, kFrameWidth, kFrameWidth, kFrameWidth);
  const DialogUnits units(font());
  setFixedSize(units.size(362, 118));
  keep_enter_and_escape(this);
  prepare();
}

void LiveView::prepare() {
  if (data_.n == 0) return;
  range_ = plot_range(data_.n, data_.x, {&data_.data_curve, &data_.model_curve});
  title_ = QString::fromStdString(live_view_title(data_.plot_kind, data_.data_kind));
}

void LiveView::dock_below(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  move(frame.left(), frame.top() + frame.height());
}

void LiveView::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  qDrawWinPanel(&painter, rect(), palette(), false);

  // Margins of 1/80 of the width and 1/50 of the height around the plot area.
  const QRect client = contentsRect();
  PlotFrame frame;
  const int dx = client.width() / 80;
  const int dy = client.height() / 50;
  frame.left = client.left() + dx;
  frame.right = client.left() + client.width() - dx;
  frame.top = client.top() + dy;
  frame.bottom = client.top() + client.height() - dy;
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawRect(frame.left, frame.top, frame.width() - 1, frame.height() - 1);
  painter.setBrush(Qt::NoBrush);
  const int n = data_.n;
  if (n == 0) return;

  const int c = painter.fontMetrics().averageCharWidth();
  const int m = static_cast<int>(title_.size());
  draw_text_on_white(painter, frame.left + frame.width() / 2 - (m * c) / 2, frame.top + 5, title_);
  const QString first = QString::fromStdString(frequency_label(data_.x[1]));
  draw_text_on_white(painter, frame.left + 2 * c, frame.bottom - 20, first);
  const QString last = QString::fromStdString(frequency_label(data_.x[n]));
  draw_text_on_white(painter, frame.right - (static_cast<int>(last.size()) + 2) * c,
                     frame.bottom - 20, last);

  draw_curve(painter, frame, range_, n, data_.x, data_.data_curve, QColor(0, 0, 255));
  draw_curve(painter, frame, range_, n, data_.x, data_.model_curve, QColor(255, 0, 0));
}

}  // namespace tesk::views
