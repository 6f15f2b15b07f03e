#include "views/plot_dialog.h"

#include <QPainter>
#include <QPushButton>

#include "views/dialog_units.h"

namespace tesk::views {
namespace {

// Pixels kept free below the plot area for the labels and the Close button.
constexpr int kBottomStrip = 40;

}  // namespace

PlotDialog::PlotDialog(const PlotData& plot, QWidget* parent) : QDialog(parent), plot_(plot) {
  setObjectName("PlotDialog");
  setWindowTitle("Plot for Tesk ver.3.0 (Blue: Original, Red: Macromodels)");
  const DialogUnits units(font());
  setFixedSize(units.size(300, 250));
  auto* close_button = new QPushButton("Close", this);
  close_button->setObjectName("1");
  place(close_button, units, 125, 228, 50, 14);
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);

  if (plot_.n > 0) {
    // The difference enters the ranges only where it is drawn: on a log plot.
    if (plot_.plot_kind == 'L') {
      range_ = plot_range(plot_.n, plot_.x,
                          {&plot_.data_curve, &plot_.model_curve, &plot_.difference_curve});
    } else {
      range_ = plot_range(plot_.n, plot_.x, {&plot_.data_curve, &plot_.model_curve});
    }
    title_ = QString::fromStdString(
        plot_title(plot_.plot_kind, plot_.data_kind, plot_.port_i, plot_.port_j));
  }
}

void PlotDialog::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  // Margins of 1/40 of the client area on every side, and the strip below.
  const QRect client = rect();
  const int dx = client.width() / 40;
  const int dy = client.height() / 40;
  PlotFrame frame;
  frame.left = dx;
  frame.right = client.width() - dx;
  frame.top = dy;
  frame.bottom = client.height() - dy - kBottomStrip;
  painter.setPen(Qt::black);
  painter.setBrush(Qt::white);
  painter.drawRect(frame.left, frame.top, frame.width() - 1, frame.height() - 1);
  painter.setBrush(Qt::NoBrush);
  const int n = plot_.n;
  if (n == 0) return;

  draw_curve(painter, frame, range_, n, plot_.x, plot_.data_curve, QColor(0, 0, 255));
  draw_curve(painter, frame, range_, n, plot_.x, plot_.model_curve, QColor(255, 0, 0));
  if (plot_.plot_kind == 'L') {
    draw_curve(painter, frame, range_, n, plot_.x, plot_.difference_curve, QColor(0, 255, 0));
  }

  const int c = painter.fontMetrics().averageCharWidth();
  const int m = static_cast<int>(title_.size());
  draw_text_on_white(painter, frame.left + frame.width() / 2 - (m * c) / 2, frame.top + 5, title_);
  const QString first = QString::fromStdString(frequency_label(plot_.x[1]));
  draw_text_on_white(painter, frame.left, frame.bottom + 10, first);
  const QString last = QString::fromStdString(frequency_label(plot_.x[n]));
  draw_text_on_white(painter, frame.right - (static_cast<int>(last.size()) + 1) * c,
                     frame.bottom + 10, last);
}

}  // namespace tesk::views
