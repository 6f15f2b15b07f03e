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

// The pixels a curve of `colour` (each channel 0 or 255) covers at least 40 %
// of: on white, the colour's own channels stay near 255 and the others fall
// to 153 or below. Curves are drawn smooth (anti-aliased), so that a line
// shares its colour with its neighbours rather than owning exact pixels.
inline int curve_pixels(const QImage& image, const QColor& colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      const int channels[3][2] = {{colour.red(), pixel.red()},
                                  {colour.green(), pixel.green()},
                                  {colour.blue(), pixel.blue()}};
      bool covered = true;
      for (const auto& [wanted, seen] : channels) {
        covered = covered && (wanted == 255 ? seen >= 230 : seen <= 153);
      }
      count += covered ? 1 : 0;
    }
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
