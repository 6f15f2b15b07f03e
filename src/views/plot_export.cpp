#include "views/plot_export.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "views/plot_picture.h"
#include "views/png_file.h"

namespace tesk::views {
namespace {

QtMessageHandler previous_handler = nullptr;

// Qt's offscreen start warns that XDG_RUNTIME_DIR is not set, as it usually
// is not in batch jobs; it takes a folder in /tmp instead, which is all it
// needs for painting. Every other message goes on as before.
void quiet_runtime_dir_warning(QtMsgType type, const QMessageLogContext& context,
                               const QString& message) {
  if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) return;
  if (previous_handler != nullptr) previous_handler(type, context, message);
}

}  // namespace

// The arguments live as long as the application object, as Qt requires.
struct OffscreenPainting::Application {
  char program[16] = "tesk";
  char platform_option[16] = "-platform";
  char platform[16] = "offscreen";
  char* argv[4] = {program, platform_option, platform, nullptr};
  int argc = 3;
  std::unique_ptr<QGuiApplication> gui;
};

OffscreenPainting::OffscreenPainting() {
  if (QCoreApplication::instance() != nullptr) return;
  application_ = std::make_unique<Application>();
  previous_handler = qInstallMessageHandler(quiet_runtime_dir_warning);
  application_->gui = std::make_unique<QGuiApplication>(application_->argc, application_->argv);
}

OffscreenPainting::~OffscreenPainting() {
  if (application_ == nullptr) return;
  application_->gui.reset();
  qInstallMessageHandler(previous_handler);
  previous_handler = nullptr;
}

namespace {

// Paints a white picture of `height` by `paint` and writes it as PNG.
template <typename Paint>
bool write_painted_png(const std::string& path, int height, bool antialiased, Paint paint,
                       std::string* reason) {
  if (QCoreApplication::instance() == nullptr) {
    if (reason != nullptr) *reason = "no picture can be painted before Qt is started";
    return false;
  }
  QImage image(kEntryPictureWidth, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  if (antialiased) painter.setRenderHint(QPainter::Antialiasing, true);
  paint(painter, image.rect());
  painter.end();
  return write_png_file(path, image, reason);
}

}  // namespace

bool write_entry_png(const std::string& path, const EntryPlotData& plot, std::string* reason) {
  return write_painted_png(
      path, kEntryPictureHeight, false,
      [&](QPainter& painter, const QRect& rect) { paint_entry_plot(painter, rect, plot); }, reason);
}

bool write_bode_png(const std::string& path, const PanelCurves& curves, std::string* reason) {
  return write_painted_png(
      path, kEntryPictureHeight, true,
      [&](QPainter& painter, const QRect& rect) { paint_bode_plot(painter, rect, curves, true); },
      reason);
}

bool write_passivity_png(const std::string& path, const PassivityCurve& curve,
                         std::string* reason) {
  return write_painted_png(
      path, kPassivityPictureHeight, true,
      [&](QPainter& painter, const QRect& rect) { paint_passivity_plot(painter, rect, curve); },
      reason);
}

}  // namespace tesk::views
