// Counting the pixels of one colour in a window's picture.
#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>

namespace tesk::views::testing {

inline int pixels_of(const QImage& image, const QColor& colour) {
  const QRgb wanted = colour.rgb();
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) == wanted ? 1 : 0;
  }
  return count;
}

inline QImage picture_of(QWidget& widget) {
  return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

const QColor kDataBlue(0, 0, 255);
const QColor kModelRed(255, 0, 0);
const QColor kDifferenceGreen(0, 255, 0);

}  // namespace tesk::views::testing
