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

bool write_entry_png(const std::string& path, const EntryPlotData& plot, std::string* reason) {
  if (QCoreApplication::instance() == nullptr) {
    if (reason != nullptr) *reason = "no picture can be painted before Qt is started";
    return false;
  }
  QImage image(kEntryPictureWidth, kEntryPictureHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  paint_entry_plot(painter, image.rect(), plot);
  painter.end();
  return write_png_file(path, image, reason);
}

bool write_bode_png(const std::string& path, const PanelCurves& curves, std::string* reason) {
  if (QCoreApplication::instance() == nullptr) {
    if (reason != nullptr) *reason = "no picture can be painted before Qt is started";
    return false;
  }
  QImage image(kEntryPictureWidth, kEntryPictureHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  paint_bode_plot(painter, image.rect(), curves, true);
  painter.end();
  return write_png_file(path, image, reason);
}

bool write_passivity_png(const std::string& path, const PassivityCurve& curve,
                         std::string* reason) {
  if (QCoreApplication::instance() == nullptr) {
    if (reason != nullptr) *reason = "no picture can be painted before Qt is started";
    return false;
  }
  QImage image(kEntryPictureWidth, kPassivityPictureHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  paint_passivity_plot(painter, image.rect(), curve);
  painter.end();
  return write_png_file(path, image, reason);
}

}  // namespace tesk::views
