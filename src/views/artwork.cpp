#include "views/artwork.h"

#include <QGuiApplication>
#include <QtGlobal>

// Q_INIT_RESOURCE must stand outside any namespace.
static void register_tesk_resources() {
  Q_INIT_RESOURCE(tesk);
}

namespace tesk::views {

void load_artwork() {
  static const bool loaded = [] {
    register_tesk_resources();
    return true;
  }();
  (void)loaded;
}

QPixmap picture(const QString& name) {
  load_artwork();
  // The resource files carry the names in upper case (SETUPU.png). Screens of
  // more than one device pixel per pixel get the picture painted at twice the
  // size (SETUPU@2x.png), not the small one blown up.
  const QString stem = ":/pictures/" + name.toUpper();
  const qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
  if (ratio > 1.0) {
    QPixmap sharp(stem + "@2x.png");
    if (!sharp.isNull()) {
      sharp.setDevicePixelRatio(2.0);
      return sharp;
    }
  }
  return QPixmap(stem + ".png");
}

QIcon window_icon() {
  load_artwork();
  QIcon icon;
  icon.addFile(":/pictures/tesk64.png", QSize(64, 64));
  icon.addFile(":/pictures/tesk32.png", QSize(32, 32));
  icon.addFile(":/pictures/tesk16.png", QSize(16, 16));
  return icon;
}

QPixmap about_icon() {
  load_artwork();
  return QPixmap(":/pictures/about32.png");
}

}  // namespace tesk::views
