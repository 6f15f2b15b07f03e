// Plots written to files: the pictures as PNG, painted by the same code as
// the windows (plot_picture.h) into an image, without a display. Free of Qt
// in its interface, so that tesk-cli uses it without including Qt.
#pragma once

#include <memory>
#include <string>

#include "app/entry_plots.h"
#include "app/panel_curves.h"
#include "app/passivity_curve.h"

namespace tesk::views {

// Painting text needs Qt's GUI side started. In a program without windows,
// keep one of these alive while writing pictures: it starts it on the
// offscreen platform (no display needed, whatever DISPLAY and
// QT_QPA_PLATFORM say), unless an application object exists already (the
// desktop program, the tests of the windows), and ends it again when it goes.
// Make it on the main thread, and at most one at a time.
class OffscreenPainting {
 public:
  OffscreenPainting();
  ~OffscreenPainting();
  OffscreenPainting(const OffscreenPainting&) = delete;
  OffscreenPainting& operator=(const OffscreenPainting&) = delete;

 private:
  struct Application;
  std::unique_ptr<Application> application_;
};

// Pixel sizes of the pictures tesk-cli writes.
inline constexpr int kEntryPictureWidth = 960;
inline constexpr int kEntryPictureHeight = 720;

// Writes the picture of a batch plot (magnitude panel above, phase panel
// below; kEntryPictureWidth × kEntryPictureHeight pixels) to `path` as PNG,
// replacing the file only when the whole picture has been written. Returns
// false with a reason (without the path) when it could not be written.
// Needs Qt's GUI side started (OffscreenPainting or an application).
bool write_entry_png(const std::string& path, const EntryPlotData& plot, std::string* reason);

// The plot panel's magnitude (dB) and phase picture of `curves`, with the
// error curve (paint_bode_plot), kEntryPictureWidth × kEntryPictureHeight
// pixels, to `path` as PNG; as write_entry_png.
bool write_bode_png(const std::string& path, const PanelCurves& curves, std::string* reason);

// The passivity plot of a model (paint_passivity_plot), kEntryPictureWidth ×
// kPassivityPictureHeight pixels, to `path` as PNG; as write_entry_png.
inline constexpr int kPassivityPictureHeight = 560;
bool write_passivity_png(const std::string& path, const PassivityCurve& curve, std::string* reason);

}  // namespace tesk::views
