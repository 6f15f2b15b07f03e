/*
 * Encodes the picture completely in memory and only then hands the bytes to the atomic file
 * writer, so a failed encoding returns before the target path is touched.
 */
#include "views/png_file.h"

#include <QBuffer>
#include <QByteArray>

#include "output/atomic_file.h"

namespace tesk::views {

bool write_png_file(const std::string& path, const QImage& image, std::string* reason) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    if (reason != nullptr) *reason = "the picture could not be encoded as PNG";
    return false;
  }
  return write_file_atomically(
      path,
      [&bytes](std::ostream& out, std::string* /*reason*/) {
        out.write(bytes.constData(), bytes.size());
        return true;
      },
      reason);
}

}  // namespace tesk::views
