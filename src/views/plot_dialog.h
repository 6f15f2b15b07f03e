// PlotDialog: the plot window. One entry Y_ij of the data (blue) and of the
// model (red) over the whole frequency list and, on a logarithmic plot, their
// difference (green), with axes, grid and legend. It can save the picture
// (PNG) and the curves (CSV).
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>

#include "app/plot_data.h"
#include "views/plot_picture.h"

class QLabel;

namespace tesk::views {

class FileChoosers;

// Where the window's Save buttons propose to write.
struct PlotSaving {
  FileChoosers* choosers = nullptr;  // not owned; nullptr: Qt's file dialogs
  std::string proposed_stem;         // path without extension, e.g. "out/board_Allof2_Y1_2"
};

class PlotDialog : public QDialog {
 public:
  // Reads `plot`, which must outlive the dialog; takes the axes and the
  // title at once.
  PlotDialog(const PlotData& plot, QWidget* parent, PlotSaving saving = {});
  ~PlotDialog() override;

  const PlotAxes& axes() const { return axes_; }
  const QString& title() const { return picture_.title; }
  // Where the last paint put the frame, the legend and the ticks.
  const PlotLayout& layout() const { return layout_; }
  // The picture as the window paints it (the area above the buttons).
  QImage picture() const;

  // What the Save buttons do, after their chooser: write the picture as PNG
  // or the curves as CSV (write_plot_csv) to `path`. Each says in the
  // window's status line what it wrote or why it could not.
  bool save_picture(const std::string& path);
  bool save_curves(const std::string& path);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect picture_area() const;
  // Asks for a file to save to, proposed beside the model as stem + extension
  // (".png", ".csv"); empty when the chooser was cancelled.
  std::optional<std::string> ask_save_path(const char* title, const char* description,
                                           const std::string& extension);
  void ask_and_save_picture();
  void ask_and_save_curves();
  void say(const QString& text);

  const PlotData& plot_;
  PlotSaving saving_;
  std::unique_ptr<FileChoosers> standard_choosers_;
  PlotPicture picture_;
  PlotAxes axes_;
  PlotLayout layout_;
  QLabel* status_ = nullptr;
};

}  // namespace tesk::views
