// A picture written as a PNG file, all or nothing.
#pragma once

#include <QImage>
#include <string>

namespace tesk::views {

// Encodes `image` as PNG and writes it to `path`, replacing the file only
// when the whole picture has reached it (write_file_atomically). Returns
// false with a reason (without the path) when it could not be written.
bool write_png_file(const std::string& path, const QImage& image, std::string* reason);

}  // namespace tesk::views
