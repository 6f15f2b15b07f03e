/*
 * Shows one plot in a fixed-size window and saves it as an image or as numbers. The constructor
 * turns the plot data into a stored picture and its axes once; paintEvent() and picture() then
 * draw that same picture at the same size, so a saved file matches the window. A Save button gets
 * a path from the chooser and hands it to the matching save function, which reports in the status
 * line. The CSV comes from the plot data itself, held by reference.
 */
#include "views/plot_dialog.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <utility>

#include "app/plot_csv.h"
#include "output/atomic_file.h"
#include "views/dialog_units.h"
#include "views/file_choosers.h"
#include "views/png_file.h"

namespace tesk::views {
namespace {

// Dialog units: the picture ends above the status line, which sits above the
// buttons' row (Close at 125, 228, 50, 14).
constexpr int kPictureBottom = 212;
constexpr int kStatusTop = 214;
constexpr int kStatusHeight = 10;

}  // namespace

PlotDialog::PlotDialog(const PlotData& plot, QWidget* parent, PlotSaving saving)
    : QDialog(parent), plot_(plot), saving_(std::move(saving)) {
  setObjectName("PlotDialog");
  setWindowTitle("Plot for Tesk ver.3.0 (Blue: Original, Red: Macromodels)");
  const DialogUnits units(font());
  // With a fixed size, the buttons, the status line and picture_area(), each worked out from the
  // same units, cannot drift apart.
  setFixedSize(units.size(300, 250));
  auto* close_button = new QPushButton("Close", this);
  close_button->setObjectName("1");
  place(close_button, units, 125, 228, 50, 14);
  connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
  close_button->setDefault(true);  // Enter closes the window, as before there were Save buttons

  auto* picture_button = new QPushButton("Save Picture...", this);
  picture_button->setObjectName("SavePicture");
  place(picture_button, units, 8, 228, 56, 14);
  connect(picture_button, &QPushButton::clicked, this, &PlotDialog::ask_and_save_picture);
  auto* curves_button = new QPushButton("Save Curves...", this);
  curves_button->setObjectName("SaveCurves");
  place(curves_button, units, 236, 228, 56, 14);
  connect(curves_button, &QPushButton::clicked, this, &PlotDialog::ask_and_save_curves);
  picture_button->setEnabled(plot_.n > 0);
  curves_button->setEnabled(plot_.n > 0);
  picture_button->setAutoDefault(false);  // Enter stays with Close even when they have the focus
  curves_button->setAutoDefault(false);

  status_ = new QLabel(this);
  status_->setObjectName("SaveStatus");
  status_->setGeometry(units.rect(8, kStatusTop, 284, kStatusHeight));

  if (saving_.choosers == nullptr) {
    // saving_ only borrows the chooser. The dialog owns this fallback, so the pointer stays valid
    // as long as the dialog does.
    standard_choosers_ = std::make_unique<StandardFileChoosers>();
    saving_.choosers = standard_choosers_.get();
  }
  picture_ = plot_window_picture(plot_);
  axes_ = picture_axes(picture_);
}

PlotDialog::~PlotDialog() = default;

QRect PlotDialog::picture_area() const {
  // Margins of 1/40 of the client area at the sides and the top.
  const DialogUnits units(font());
  // Integer division: a width of 450 gives a margin of 11 and a picture 428 pixels wide.
  const int dx = width() / 40;
  const int dy = height() / 40;
  // The top margin is taken off the height, so the lower edge stays at kPictureBottom whatever the
  // margin is.
  return QRect(dx, dy, width() - 2 * dx, units.y(kPictureBottom) - dy);
}

QImage PlotDialog::picture() const {
  const QRect area = picture_area();
  QImage image(area.size(), QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  // A painter on an image does not take the widget's font by itself; with another font the text
  // would be sized differently from the window's.
  painter.setFont(font());
  painter.setRenderHint(QPainter::Antialiasing, true);
  paint_plot(painter, image.rect(), picture_);
  return image;
}

void PlotDialog::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, true);  // smooth curves, also at twice the scale
  // Only a window paint updates layout_; picture() discards the layout it gets.
  layout_ = paint_plot(painter, picture_area(), picture_);
}

void PlotDialog::say(const QString& text) {
  // The label may cut the middle out of a long path, so the tooltip keeps the full text.
  status_->setToolTip(text);
  status_->setText(status_->fontMetrics().elidedText(text, Qt::ElideMiddle, status_->width()));
}

bool PlotDialog::save_picture(const std::string& path) {
  std::string reason;
  if (!write_png_file(path, picture(), &reason)) {
    say(QString::fromStdString("Cannot write " + path + ": " + reason));
    return false;
  }
  say(QString::fromStdString("Picture saved: " + path));
  return true;
}

bool PlotDialog::save_curves(const std::string& path) {
  std::string reason;
  const bool written = write_file_atomically(
      path,
      [this](std::ostream& out, std::string* /*reason*/) {
        write_plot_csv(out, plot_);
        return true;
      },
      &reason);
  if (!written) {
    say(QString::fromStdString("Cannot write " + path + ": " + reason));
    return false;
  }
  say(QString::fromStdString("Curves saved: " + path));
  return true;
}

std::optional<std::string> PlotDialog::ask_save_path(const char* title, const char* description,
                                                     const std::string& extension) {
  FileRequest request;
  request.title = title;
  request.filter_description = description;
  request.filter_pattern = "*" + extension + ";*" + extension;
  // An empty stem must give an empty proposal, not a bare ".png".
  request.proposed_path = saving_.proposed_stem.empty() ? "" : saving_.proposed_stem + extension;
  return saving_.choosers->save(this, request);
}

void PlotDialog::ask_and_save_picture() {
  // After a cancelled chooser nothing is written and the status line keeps its text.
  if (const auto path = ask_save_path("Save: Plot picture", "PNG Pictures (*.png)", ".png")) {
    save_picture(*path);
  }
}

void PlotDialog::ask_and_save_curves() {
  if (const auto path = ask_save_path("Save: Plot curves", "CSV Files (*.csv)", ".csv")) {
    save_curves(*path);
  }
}

}  // namespace tesk::views
