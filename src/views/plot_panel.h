// PlotPanel: a window of its own beside the main window (not modal, sized by
// the user) that shows the data against the job's current model in the
// quantities an engineer reads: S (against the file's reference) or Y, magnitude in dB and
// unwrapped phase, several entries at once, data as markers, the model as a line and the error
// |data − model| dashed; or a Smith chart of the reflection entries. The frequency axis zooms with
// the mouse wheel, pans by dragging and returns with a double click or "Reset Zoom"; the line below
// the plot reads out the values nearest to the cursor. Save Picture and Save Curves write a PNG and
// a CSV of what is shown. The passivity view draws the smallest eigenvalue of
// Y + Yᴴ against frequency with the bands of the passivity check marked.
#pragma once

#include <QImage>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/panel_curves.h"
#include "app/passivity_curve.h"
#include "views/plot_axes.h"
#include "views/plot_picture.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;

namespace tesk {
struct Job;
}

namespace tesk::views {

class FileChoosers;
class PanelCanvas;

class PlotPanel : public QWidget {
 public:
  enum class View { kMagnitudePhase, kSmith, kPassivity };

  // Reads the job (its data, current model and file name) at every refresh;
  // the job must outlive the panel. `choosers` (not owned) answer the Save
  // buttons; nullptr: Qt's file dialogs.
  PlotPanel(const Job& job, FileChoosers* choosers, QWidget* parent);
  ~PlotPanel() override;

  // Recomputes the curves from the job's data and current model. Call it when
  // the model has changed (not while a run changes it).
  void refresh();

  // The reference of S at every port (ohms; 50 until set).
  void set_reference(double ohms);
  double reference() const { return reference_; }
  // S in the data's own references, one per port (the S the figures judge:
  // the file's own S, and the model's Y converted at the same references),
  // until set_reference is called.
  void set_file_references();
  // The choices, as the controls make them.
  void set_domain(char domain);  // 'S' or 'Y'
  void set_entries(const std::vector<std::pair<int, int>>& entries);
  void set_view(View view);
  void set_error_curve(bool shown);
  char domain() const { return domain_; }
  View view() const { return view_; }
  std::vector<std::pair<int, int>> entries() const;

  const PanelCurves& curves() const { return curves_; }
  // The passivity curve of the current model, with the bands of its exact
  // check; worked out when first asked for after a refresh.
  const PassivityCurve& passivity() const;
  // The frequency range shown: the zoom, or nothing for the whole band.
  const std::optional<Axis>& frequency_zoom() const;
  // Zooms the frequency axis by `factor` (< 1 in, > 1 out) around `at_hz`,
  // and back to the whole band.
  void zoom_frequency(double factor, double at_hz);
  void reset_zoom();
  // The read-out of the samples nearest to frequency `hz` (what the line below
  // the plot shows when the cursor is there).
  QString readout_at(double hz) const;
  QString readout() const;

  // The plot as painted.
  QImage picture() const;
  bool save_picture(const std::string& path);
  bool save_curves(const std::string& path);
  // The last thing the panel said (saved, or why not).
  QString message() const;

 private:
  void rebuild_entry_list();
  void ask_and_save_picture();
  void ask_and_save_curves();
  std::optional<std::string> ask_save_path(const char* title, const char* description,
                                           const std::string& extension);
  void say(const QString& text);

  const Job& job_;
  FileChoosers* choosers_;
  std::unique_ptr<FileChoosers> standard_choosers_;
  char domain_ = 'S';
  double reference_ = kPanelReference;
  bool file_references_ = false;
  View view_ = View::kMagnitudePhase;
  int port_count_ = 0;
  PanelCurves curves_;
  mutable std::optional<PassivityCurve> passivity_;
  QComboBox* domain_box_;
  QComboBox* view_box_;
  QCheckBox* error_box_;
  QListWidget* entry_list_;
  PanelCanvas* canvas_;
  QLabel* readout_;
  QLabel* message_;
};

}  // namespace tesk::views
