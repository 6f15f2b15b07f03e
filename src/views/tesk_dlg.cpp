/*
 * Implements the main window, which is also the user interface that the job calls back into.
 * Buttons, menus and dropped files start job commands; the job answers through repaint, file
 * choices, dialogs and messages, some of them arriving on the worker thread. Such calls are passed
 * to the window's thread with a blocking queued call, so the worker stands still while the window
 * reads the model. show_job_state is the central refresh, and the figures, the live view and the
 * layout below the status line follow from it. The end step is queued, so that it runs outside the
 * worker's repaint.
 */
#include "views/tesk_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/entry_plots.h"
#include "app/fit_measures.h"
#include "app/job_commands.h"
#include "app/live_view_curves.h"
#include "model/fatal_error.h"
#include "views/about_dialog.h"
#include "views/artwork.h"
#include "views/dialog_units.h"
#include "views/file_choosers.h"
#include "views/key_rule.h"
#include "views/live_view.h"
#include "views/options_dialog.h"
#include "views/picture_button.h"
#include "views/plot_dialog.h"
#include "views/plot_panel.h"
#include "views/plot_setup_dialog.h"
#include "views/reduce_dialog.h"

namespace tesk::views {
namespace {

// Pixel rectangles of the buttons (135 x 147, the pictures' size) and of the
// status line, in the window's client area.
const QRect kSetupRect(1, 1, 135, 147);
// Each button starts one pixel right of the one before: 1 + 135 + 1 = 137, then 273 and 409.
const QRect kRunRect(137, 1, 135, 147);
const QRect kPlotRect(273, 1, 135, 147);
// Stop and Exit share this place; show_job_state shows one and hides the other.
const QRect kStopExitRect(409, 1, 135, 147);
const QRect kStatusRect(10, 154, 534, 46);
// Below the status line: the loaded file, the model's figures (as high as
// they need: the window grows to hold them), then a row of small buttons
// (File, Plot Panel, Log, Help).
const QRect kFileLineRect(10, 201, 534, 18);
// A starting height only: lay_out_below_status sets the height the text needs and moves the tool
// row accordingly.
const QRect kFiguresRect(10, 219, 534, 18);
constexpr int kToolRowTop = 240;
constexpr int kRecentFileCount = 8;
const char* const kRecentFilesKey = "recentFiles";
// choose_file_to_open compares request titles with this text to recognise the data file. It must
// equal the title the setup command uses, or dropped and recent files would bring up the chooser.
constexpr const char* kTouchstoneTitle = "Open: SYZ parameters";

// Scales to the largest unit that keeps the value at 1 or more and prints four significant digits:
// 1.5432e9 becomes "1.543 GHz".
QString engineering_frequency(double hz) {
  const char* unit = "Hz";
  double value = hz;
  if (hz >= 1e9) {
    unit = "GHz";
    value = hz * 1e-9;
  } else if (hz >= 1e6) {
    unit = "MHz";
    value = hz * 1e-6;
  } else if (hz >= 1e3) {
    unit = "kHz";
    value = hz * 1e-3;
  }
  return QString("%1 %2").arg(value, 0, 'g', 4).arg(unit);
}

// What the option line ("# GHz S MA R 50") says the data are.
QString option_line_text(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  // Looks for the first line whose first non-blank character is '#' and ignores later ones. A file
  // that cannot be opened yields no lines and ends at "no option line".
  while (std::getline(file, line)) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] != '#') continue;
    std::istringstream words(line.substr(first + 1));
    std::string word;
    // These values stand when the option line leaves them out, as Touchstone defines: a bare "#"
    // reads "S-parameters, MA, 50 Ω".
    QString kind = "S";
    QString format = "MA";
    QString reference = "50";
    // Set by the word R, so that the next word is taken as the reference whatever it says. Words
    // that match nothing, such as the frequency unit, are passed over.
    bool next_is_reference = false;
    while (words >> word) {
      // An exclamation mark starts a comment that runs to the end of the line.
      if (word[0] == '!') break;
      const QString upper = QString::fromStdString(word).toUpper();
      if (next_is_reference) {
        reference = QString::fromStdString(word);
        next_is_reference = false;
      } else if (upper == "S" || upper == "Y" || upper == "Z" || upper == "H" || upper == "G") {
        kind = upper;
      } else if (upper == "MA" || upper == "DB" || upper == "RI") {
        format = upper;
      } else if (upper == "R") {
        next_is_reference = true;
      }
    }
    return kind + "-parameters, " + format + ", " + reference + " Ω";
  }
  return "no option line";
}

// The frequencies are counted from 1, so the band runs from element 1 to element nf, and the
// imaginary part is what is shown in Hz. Without data the text is empty, and file_summary_text
// then drops its separator too.
QString band_text(const Job& job) {
  const int nf = job.data.freq_count;
  if (nf < 1) return {};
  return engineering_frequency(job.data.frequencies[1].im) + " to " +
         engineering_frequency(job.data.frequencies[nf].im) + ", " + QString::number(nf) +
         " points";
}

// The name is completed to two picture names, so "Run" asks for "RunU" and "RunD".
PictureButton* picture_button(QWidget* parent, const char* id, const char* name,
                              const QRect& place_at) {
  auto* button = new PictureButton(QString(name) + "U", QString(name) + "D", parent);
  button->setObjectName(id);
  button->setGeometry(place_at);
  return button;
}

}  // namespace

// Measures the current model against the data for all the displays of this window. It reads the
// model directly, so during a run it may be called only while the worker waits.
std::optional<ShownFigures> current_figures(const Job& job) {
  // No model before the run.
  if (job.data.freq_count < 1 || job.port_count < 1 || job.setup_enabled == 1 ||
      job.run_enabled == 1) {
    return std::nullopt;
  }
  ShownFigures figures;
  // The S search sets the references as it starts.
  figures.fitted_in_s = !job.s_references.empty();
  figures.has_band = job.reduced == 1;
  figures.band = job.reduced_band;
  fit_figures_in_band(current_model(job), job.data, figures.band, figures.all_data,
                      figures.in_band);
  // As the End step judges a reduced model: over all data, then in its band;
  // a model of a run still going is no verdict yet.
  if (job.running != 1) {
    // The band is checked only when the fit over all data has no failure, so at most one reason is
    // shown; a reason from the band gets " in the band" appended to tell them apart.
    figures.failure = failure_reason(figures.all_data);
    if (figures.failure.empty() && figures.has_band && !failure_reason(figures.in_band).empty()) {
      figures.failure = failure_reason(figures.in_band) + " in the band";
    }
  }
  // A reduced model whose passivity check is done shows the verdict after that check; otherwise
  // the job's own verdict is used.
  const std::string& verdict = job.reduced == 1 && job.reduced_passivity.done
                                   ? job.reduced_passivity.after
                                   : job.passivity_verdict;
  if (job.running != 1) figures.passivity = verdict;
  return figures;
}

// Gives the figures as plain lines, without the markup of model_figures_table; show_figures keeps
// this text for figures_line(). No figures give an empty string.
QString model_figures_text(const std::optional<ShownFigures>& figures) {
  if (!figures) return {};
  QStringList lines;
  for (const std::string& line : shown_figures_lines(*figures, "Current model")) {
    lines << QString::fromStdString(line);
  }
  return lines.join('\n');
}

namespace {

QString figure_cell(double value) {
  return "<td align=right>" + QString::asprintf("%.3e", value) + "&nbsp;&nbsp;</td>";
}

QString figures_row(const QString& name, const ErrorFigures& f) {
  QString row = "<tr><td>" + name.toHtmlEscaped() + "&nbsp;&nbsp;</td>";
  // With no frequency behind the figures one cell spans the four remaining columns, so the table
  // keeps its five columns.
  if (f.points == 0) return row + "<td colspan=4>no frequency</td></tr>";
  row += figure_cell(f.overall_rms) + figure_cell(f.median_per_frequency) +
         figure_cell(f.largest_per_frequency);
  return row + "<td>" + engineering_frequency(f.largest_at_hz).toHtmlEscaped() + "</td></tr>";
}

// The largest abs(ΔS) of one entry, in dB too, and where it is:
// "1.3e+00 (2.2 dB) at 1.54 GHz in S(1,1)".
QString largest_difference_html(const ErrorFigures& f) {
  if (f.points == 0) return "no frequency";
  return QString("%1 at %2 in S(%3,%4)")
      .arg(QString::fromStdString(difference_with_db(f.largest_difference)))
      .arg(engineering_frequency(f.largest_difference_hz))
      .arg(f.largest_difference_i)
      .arg(f.largest_difference_j)
      .toHtmlEscaped();
}

QString band_name(const FrequencyBand& band) {
  return engineering_frequency(band.low) + " to " + engineering_frequency(band.high);
}

}  // namespace

// Builds rich text for the figures label. Names, bands, failure and passivity texts are escaped
// before they go in, because a '<' in them would otherwise be read as markup.
QString model_figures_table(const ShownFigures& f) {
  QString html =
      "<table cellspacing=0 cellpadding=0><tr><td><b>Current model</b>&nbsp;&nbsp;</td>"
      "<td align=right>relative RMS&nbsp;&nbsp;</td>"
      "<td align=right>per frequency median&nbsp;&nbsp;</td>"
      "<td align=right>largest&nbsp;&nbsp;</td><td>at</td></tr>";
  html += figures_row("Y", f.all_data.fitted) + figures_row("S", f.all_data.s);
  if (f.has_band) {
    html += "<tr><td colspan=5>in the band " + band_name(f.band).toHtmlEscaped() + ":</td></tr>";
    html += figures_row("Y", f.in_band.fitted) + figures_row("S", f.in_band.s);
  }
  html += "</table>";
  // The worst single entry of S, as an engineer reads it in dB.
  html += "<div>Largest abs(ΔS): " + largest_difference_html(f.all_data.s);
  if (f.has_band) html += "; in the band " + largest_difference_html(f.in_band.s);
  html += "</div>";
  if (!f.failure.empty()) {
    html += "<div style='color:#b00000'>Fit failed: " +
            QString::fromStdString(f.failure).toHtmlEscaped() + "</div>";
  }
  if (!f.passivity.empty()) {
    html += "<div>Passivity: " + QString::fromStdString(f.passivity).toHtmlEscaped() + "</div>";
  }
  return html;
}

// Plain text for the live view's note, shorter than the table: it leaves out the largest error per
// frequency and where it lies.
QString live_view_figures(const ShownFigures& f) {
  const auto line = [](const char* domain, const ErrorFigures& e) {
    return QString("%1: relative RMS %2, per frequency median %3")
        .arg(domain)
        .arg(e.overall_rms, 0, 'e', 3)
        .arg(e.median_per_frequency, 0, 'e', 3);
  };
  const QString s_line =
      line("S", f.all_data.s) +
      (f.all_data.s.points > 0
           ? ", largest abs(dS) " +
                 QString::fromStdString(difference_with_db(f.all_data.s.largest_difference))
           : QString());
  // A fit in S is judged by its S figure: that one first.
  QStringList lines = f.fitted_in_s ? QStringList{s_line, line("Y", f.all_data.fitted)}
                                    : QStringList{line("Y", f.all_data.fitted), s_line};
  if (f.has_band) {
    lines << QString("In the band %1, relative RMS: Y %2, S %3")
                 .arg(band_name(f.band))
                 .arg(f.in_band.fitted.overall_rms, 0, 'e', 3)
                 .arg(f.in_band.s.overall_rms, 0, 'e', 3);
  }
  if (!f.failure.empty()) lines << "Fit failed: " + QString::fromStdString(f.failure);
  if (!f.passivity.empty()) lines << "Passivity: " + QString::fromStdString(f.passivity);
  return lines.join('\n');
}

// Joins the parts with dots, for example "a.s4p · 2 of 4 ports · 1 GHz to 10 GHz, 201 points ·
// S-parameters, MA, 50 Ω". The "of" form appears when the job uses a different number of ports
// than the file has. The option line is read from the file again, so the path must still be
// readable.
QString file_summary_text(const std::string& path, const Job& job) {
  QString text = QFileInfo(QString::fromStdString(path)).fileName();
  if (job.file_port_count > 0) {
    text += job.port_count == job.file_port_count
                ? QString(" · %1 ports").arg(job.file_port_count)
                : QString(" · %1 of %2 ports").arg(job.port_count).arg(job.file_port_count);
  }
  const QString band = band_text(job);
  if (!band.isEmpty()) text += " · " + band;
  text += " · " + option_line_text(path);
  return text;
}

// The window flags ask for a title and a minimize button but no close button. Widgets are created
// first, then the job gets its interface and the message handlers are installed, and the first
// show_job_state comes last because it uses all of these.
TeskDlg::TeskDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint),
      standard_choosers_(std::make_unique<StandardFileChoosers>()),
      choosers_(standard_choosers_.get()) {
  setObjectName("TeskDlg");
  setWindowTitle("Tesk: Broadband Macromodels of Multiport Networks, by the Tesk authors, Ver.3.0");
  setWindowIcon(window_icon());
  // 362 x 119 dialog units, and never less than the controls need.
  const DialogUnits units(font());
  const QSize template_size = units.size(362, 119);
  // Started before anything is logged, since log_status reads the elapsed time, and the
  // constructor already logs the first status line at its end.
  clock_.start();
  // The tool row's height: one small button.
  QToolButton probe;
  probe.setText("File");
  const int row_height = probe.sizeHint().height();
  tool_row_height_ = row_height;
  // right() of the last button is 409 + 135 - 1 = 543, so the window is at least 545 pixels wide.
  setFixedSize(std::max(template_size.width(), kStopExitRect.right() + 2),
               std::max(template_size.height(), kToolRowTop + row_height + 3));

  setup_button_ = picture_button(this, "4001", "Setup", kSetupRect);
  run_button_ = picture_button(this, "4002", "Run", kRunRect);
  plot_button_ = picture_button(this, "4003", "Plot", kPlotRect);
  stop_button_ = picture_button(this, "4005", "Stop", kStopExitRect);
  exit_button_ = picture_button(this, "4006", "Exit", kStopExitRect);
  stop_button_->hide();
  status_ = new QLabel(this);
  status_->setObjectName("4007");
  status_->setGeometry(kStatusRect);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  status_->setWordWrap(true);
  file_line_ = new QLabel(this);
  file_line_->setObjectName("file");
  file_line_->setGeometry(kFileLineRect);
  figures_line_ = new QLabel(this);
  figures_line_->setObjectName("figures");
  figures_line_->setGeometry(kFiguresRect);
  figures_line_->setTextFormat(Qt::RichText);
  figures_line_->setWordWrap(true);
  figures_line_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setAcceptDrops(true);

  connect(setup_button_, &QAbstractButton::clicked, this, [this] { setup_from_button(); });
  connect(run_button_, &QAbstractButton::clicked, this, [this] { run_command(job_); });
  connect(plot_button_, &QAbstractButton::clicked, this, [this] { plot_command(job_); });
  connect(stop_button_, &QAbstractButton::clicked, this, [this] { stop_or_exit(); });
  connect(exit_button_, &QAbstractButton::clicked, this, [this] { stop_or_exit(); });
  keep_enter_and_escape(this);
  add_tool_row(kToolRowTop);
  add_help_menu();

  job_.ui = this;
  // Fatal errors are shown in a message box of this window, also when they
  // happen on the worker; the job's Stop and Exit handling runs before the end.
  set_message_presenter([this](const std::string& message) { show_message(message); });
  install_fatal_shutdown(job_);
  show_job_state(false);
}

// The worker may be blocked in a repaint that waits for this thread, so waiting without serving
// events would hang both. The loop ends when schedule_end_step has set end_scheduled_; closing_ is
// set first, so that the queued end step returns without opening a dialog.
TeskDlg::~TeskDlg() {
  // A run still going (a test that ends early) is stopped, and the window
  // keeps serving its repaints until its last one has been shown.
  closing_ = true;
  if (job_.worker.joinable()) {
    job_.stop_requested = 1;
    while (!end_scheduled_) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(1);
    }
  }
  remove_fatal_shutdown();
  set_message_presenter(nullptr);
  // The live view draws from job_.live_view. Left to the parent's cleanup it would be deleted
  // after job_, because members go before the base class deletes its children.
  delete live_view_;
  live_view_ = nullptr;
}

// A null pointer brings back the standard choosers. A replacement is not owned and must live as
// long as the window may ask for files.
void TeskDlg::set_file_choosers(FileChoosers* choosers) {
  choosers_ = choosers != nullptr ? choosers : standard_choosers_.get();
}

void TeskDlg::set_dialog_observer(std::function<void(QDialog&)> observer) {
  dialog_observer_ = std::move(observer);
}

bool TeskDlg::on_window_thread() const {
  return QThread::currentThread() == thread();
}

// On the window's own thread it paints directly, since a blocking queued call to the same thread
// would never return. From the worker it waits until the painting is done, and passing true
// records that the model is standing still meanwhile.
void TeskDlg::repaint(Job& /*job*/) {
  if (on_window_thread()) {
    show_job_state(false);
  } else {
    QMetaObject::invokeMethod(
        this, [this] { show_job_state(true); }, Qt::BlockingQueuedConnection);
  }
}

// Brings the buttons, status line, log, figures and menus in line with the job. It runs on the
// window's thread; `worker_waits` says that the worker is held in its repaint and the model may be
// read.
void TeskDlg::show_job_state(bool worker_waits) {
  setup_button_->repaint();
  run_button_->repaint();
  plot_button_->repaint();
  // Stop shows during a run and Exit once exiting is allowed. When neither holds, both buttons
  // stay as they were.
  if (job_.running == 1) {
    stop_button_->show();
    exit_button_->hide();
  } else if (job_.exit_enabled == 1) {
    stop_button_->hide();
    exit_button_->show();
  }
  const QString line = QString::fromStdString(status_line(job_));
  status_->setText(line);
  status_->repaint();
  log_status(line);
  // While a run goes on the model may be read only while the worker waits in
  // its own repaint; a repaint of the window's own (Stop) leaves it alone.
  if (worker_waits || job_.running != 1) refresh_live_view_from_model();
  if (panel_button_ != nullptr) panel_button_->setEnabled(job_.plot_enabled == 1);
  if (file_button_ != nullptr) fill_recent_menu();
  if (state_observer_) state_observer_();
}

void TeskDlg::set_state_observer(std::function<void()> observer) {
  state_observer_ = std::move(observer);
}

// Does its work once per model change: model_updated is tested first and cleared last. The curves
// are filled before the live view prepares and paints them.
void TeskDlg::refresh_live_view_from_model() {
  if (job_.model_updated != 1) return;
  fill_live_view_from_model(job_);
  if (live_view_ != nullptr) {
    live_view_->prepare();
    dock_live_view();
    live_view_->repaint();
  }
  // The model is stable while the worker waits: its figures too.
  show_figures();
  job_.model_updated = 0;
}

// Formats the same figures three ways: plain text for figures_line(), a table for the label and a
// note for the live view. Without a model all three are empty, and the layout closes the gap.
void TeskDlg::show_figures() {
  const std::optional<ShownFigures> figures = current_figures(job_);
  QString text = model_figures_text(figures);
  QString table = figures ? model_figures_table(*figures) : QString();
  QString note = figures ? live_view_figures(*figures) : QString();
  // While a run goes on, the pass and the elapsed time are added to all three; 125 seconds show as
  // "Elapsed 2:05". The pass is left out until the first one has been reported.
  if (job_.running == 1 && figures) {
    const qint64 seconds = clock_.elapsed() / 1000;
    const QString time = QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
    const int pass = pass_;
    const QString progress =
        (pass > 0 ? QString("Pass %1 done   ").arg(pass) : QString()) + "Elapsed " + time;
    text += "\n" + progress;
    table += "<div>" + progress + "</div>";
    note += "\n" + progress;
  }
  // The model the live view draws, which during a search need not be the
  // one of the step line above.
  figures_text_ = text;
  figures_line_->setText(table);
  lay_out_below_status();
  if (live_view_ != nullptr) live_view_->set_note(note);
}

// Places the tool row under the figures and fits the window's height to it. With figures 54 pixels
// high the row goes to 219 + 54 + 3 = 276; with none it returns to kToolRowTop, 240.
void TeskDlg::lay_out_below_status() {
  const int top = kFiguresRect.top();
  const int height =
      figures_line_->text().isEmpty() ? 0 : figures_line_->heightForWidth(kFiguresRect.width());
  figures_line_->setGeometry(kFiguresRect.left(), top, kFiguresRect.width(), height);
  const int row_top = top + height + (height > 0 ? 3 : kToolRowTop - top);
  for (QToolButton* button : {file_button_, panel_button_, log_button_}) {
    if (button != nullptr) button->move(button->x(), row_top);
  }
  const DialogUnits units(font());
  const int window_height = std::max(units.size(362, 119).height(), row_top + tool_row_height_ + 3);
  // Resizes only on a real change. The live view is docked below the window, so it has to follow
  // the new bottom edge.
  if (window_height != this->height()) {
    setFixedSize(width(), window_height);
    dock_live_view();
  }
  // Comes after the resize because the button hangs on the window's bottom right corner.
  if (help_button_ != nullptr) {
    help_button_->move(width() - help_button_->width() - 2,
                       this->height() - help_button_->height() - 2);
  }
}

// Adds a status line to the log unless it equals the one before, as repaints often repeat a line.
void TeskDlg::log_status(const QString& line) {
  if (line == last_logged_) return;
  last_logged_ = line;
  // The first line logged during a run restarts the clock, so from there on the stamps and the
  // elapsed time count from the start of the run.
  if (job_.running == 1 && !run_clock_started_) {
    clock_.restart();
    run_clock_started_ = true;
  }
  const double seconds = clock_.elapsed() / 1000.0;
  // Minutes are padded to two digits and seconds to four characters: 75.3 seconds give "[01:15.3]
  // ".
  const QString stamp = QString("[%1:%2] ")
                            .arg(static_cast<int>(seconds) / 60, 2, 10, QChar('0'))
                            .arg(std::fmod(seconds, 60.0), 4, 'f', 1, QChar('0'));
  // The log window is built with the first line and stays hidden until the Log button shows it, so
  // lines logged before that are kept.
  if (log_ == nullptr) {
    log_window_ = new QWidget(this, Qt::Window);
    log_window_->setObjectName("LogPanel");
    log_window_->setWindowTitle("Tesk log");
    log_ = new QPlainTextEdit(log_window_);
    log_->setObjectName("log");
    log_->setReadOnly(true);
    // Beyond 5000 lines the oldest ones are dropped, which bounds the memory of a long session.
    log_->setMaximumBlockCount(5000);
    auto* layout = new QVBoxLayout(log_window_);
    layout->addWidget(log_);
    log_window_->resize(640, 300);
  }
  log_->appendPlainText(stamp + line);
}

QString TeskDlg::log_text() const {
  return log_ != nullptr ? log_->toPlainText() : QString();
}

QString TeskDlg::file_line() const {
  return file_line_->text();
}

// Returns the plain text that show_figures stored, not the markup held by the label.
QString TeskDlg::figures_line() const {
  return figures_text_;
}

void TeskDlg::dock_live_view() {
  if (live_view_ != nullptr) live_view_->dock_below(*this);
}

// Creates the live view on first use. It must exist before show_figures, which hands it the note,
// and it is docked and painted after it is shown.
void TeskDlg::refresh_live_view(Job& /*job*/) {
  if (live_view_ == nullptr) live_view_ = new LiveView(job_.live_view, this);
  live_view_->prepare();
  show_figures();
  live_view_->show();
  dock_live_view();
  live_view_->repaint();
}

std::optional<std::string> TeskDlg::choose_file_to_open(const FileRequest& request) {
  std::optional<std::string> path;
  // A path given by open_file answers the data file request once, in place of the chooser. The
  // reset is needed because an optional that has been moved from still holds a value.
  if (request.title == kTouchstoneTitle && pending_open_) {
    path = std::move(pending_open_);
    pending_open_.reset();
  } else {
    path = choosers_->open(this, request);
  }
  // Remembered for setup_from_button, which needs the path for the recent files and the file line;
  // a cancelled choice leaves the old path.
  if (path && request.title == kTouchstoneTitle) opened_path_ = *path;
  return path;
}

// Cancelling is reported to the user here, and the caller receives an empty result.
std::optional<std::string> TeskDlg::choose_file_to_save(const FileRequest& request) {
  std::optional<std::string> path = choosers_->save(this, request);
  if (!path) show_message("Cannot Save File.");
  return path;
}

// Called from another thread, it runs itself again on the window's thread and waits, so the caller
// goes on only after the user has closed the box.
void TeskDlg::show_message(const std::string& text) {
  if (!on_window_thread()) {
    QMetaObject::invokeMethod(
        this, [this, text] { show_message(text); }, Qt::BlockingQueuedConnection);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, "tesk", QString::fromStdString(text), QMessageBox::Ok, this);
  box.setObjectName("MessageBox");
  run_modal(box);
}

bool TeskDlg::confirm_failed_save(const std::string& text) {
  // Called by the End step on the window's thread. No is the default
  // button: Enter does not save a failed model by accident.
  QMessageBox box(QMessageBox::Warning, "tesk", QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, this);
  box.setObjectName("FailedSaveBox");
  box.setDefaultButton(QMessageBox::No);
  return run_modal(box) == QMessageBox::Yes;
}

OptionsChoice TeskDlg::run_options_dialog(int port_total, char method) {
  OptionsDialog dialog(port_total, method, this);
  dialog.set_global_settings(job_.global_settings.target_error, job_.global_settings.max_order);
  run_modal(dialog);
  // The choice is returned however the dialog was closed; the result of run_modal is not looked
  // at.
  return dialog.choice();
}

PlotChoice TeskDlg::run_plot_setup(int port_count) {
  PlotSetupDialog dialog(port_count, this);
  const bool accepted = run_modal(dialog) == QDialog::Accepted;
  PlotChoice choice = dialog.choice();
  // The dialog does not fill in this flag itself, so it is taken from the result code: true for
  // OK, false for Cancel.
  choice.accepted = accepted;
  return choice;
}

// No result is needed, because the dialog writes the values and the action straight into
// `settings`.
void TeskDlg::run_reduce_dialog(ReductionSettings& settings) {
  ReduceDialog dialog(settings, this);
  run_modal(dialog);
}

void TeskDlg::report_pass(Job& /*job*/, int pass, double /*error*/) {
  // The window shows a run's progress through the status line, the figures
  // line and the live view; an Automatic run goes on until the user presses
  // Stop. The pass number joins the figures at the next repaint.
  pass_ = pass;
}

void TeskDlg::show_plot(const PlotData& plot) {
  // Gives the plot dialog the current choosers and a file name stem made from the job's file name
  // and the two ports.
  PlotSaving saving;
  saving.choosers = choosers_;
  saving.proposed_stem = entry_file_stem(job_.file_name, plot.port_i, plot.port_j);
  PlotDialog dialog(plot, this, saving);
  run_modal(dialog);
}

void TeskDlg::schedule_end_step(Job& /*job*/) {
  // Queued: End opens the reduce dialog, which must not happen inside the
  // worker's repaint or a paint event.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The event may be delivered while the destructor is still serving events, when no dialog
        // may open any more.
        if (closing_) return;
        end_step(job_);
        show_figures();
        if (plot_panel_ != nullptr) plot_panel_->refresh();
      },
      Qt::QueuedConnection);
  // Set once the end step is queued; the destructor's wait loop ends on it.
  end_scheduled_ = true;
}

// The outcome is read from the job's flags: Run enabled means that a file was loaded, so it is
// remembered and described; Setup still enabled means that none was, so the file line is cleared.
void TeskDlg::setup_from_button() {
  setup_command(job_);
  if (job_.run_enabled == 1 && !opened_path_.empty()) {
    remember_recent_file(opened_path_);
    file_line_->setText(file_summary_text(opened_path_, job_));
  } else if (job_.setup_enabled == 1) {
    file_line_->clear();
  }
  show_figures();
}

// Opens a known path through the ordinary setup: the path waits in pending_open_ until setup asks
// for the data file. It is cleared afterwards, so a path that setup did not take cannot answer a
// later request.
void TeskDlg::open_file(const std::string& path) {
  if (job_.setup_enabled != 1) {
    show_message(
        "A file is loaded already: a job takes one file. Exit and start tesk again to "
        "open " +
        path + ".");
    return;
  }
  pending_open_ = path;
  setup_from_button();
  pending_open_.reset();
}

QStringList TeskDlg::recent_files() const {
  return QSettings("Tesk", "tesk").value(kRecentFilesKey).toStringList();
}

// Keeps the list newest first, without duplicates and at most kRecentFileCount long: opening the
// third entry again moves it to the front. The path is made absolute, so the same file reached by
// different relative paths counts as one.
void TeskDlg::remember_recent_file(const std::string& path) {
  const QString file = QFileInfo(QString::fromStdString(path)).absoluteFilePath();
  QStringList files = recent_files();
  files.removeAll(file);
  files.prepend(file);
  while (files.size() > kRecentFileCount) files.removeLast();
  QSettings("Tesk", "tesk").setValue(kRecentFilesKey, files);
  fill_recent_menu();
}

// Rebuilds the menu on each state change, because its entries may be chosen only while Setup is
// enabled. It returns early when the menu has not been made yet.
void TeskDlg::fill_recent_menu() {
  if (recent_menu_ == nullptr) return;
  recent_menu_->clear();
  const QStringList files = recent_files();
  for (const QString& file : files) {
    QAction* action = recent_menu_->addAction(QFileInfo(file).fileName(), this,
                                              [this, file] { open_file(file.toStdString()); });
    action->setToolTip(file);
    action->setEnabled(job_.setup_enabled == 1);
  }
  recent_menu_->setEnabled(!files.isEmpty());
}

void TeskDlg::add_tool_row(int top) {
  auto* file_menu = new QMenu(this);
  file_menu->setObjectName("FileMenu");
  QAction* open =
      file_menu->addAction("&Open Touchstone File...", this, [this] { setup_button_->click(); });
  open->setObjectName("open");
  open->setShortcut(QKeySequence::Open);
  // Registers the action with the window as well, so that its shortcut works while the menu is
  // closed.
  addAction(open);
  recent_menu_ = file_menu->addMenu("&Recent Files");
  recent_menu_->setObjectName("RecentMenu");
  file_menu->addSeparator();
  file_menu->addAction("E&xit", this, [this] {
    // Does nothing unless exiting is allowed, because during a run the same function would act as
    // Stop.
    if (job_.exit_enabled == 1) stop_or_exit();
  });
  file_button_ = new QToolButton(this);
  file_button_->setObjectName("fileButton");
  file_button_->setText("File");
  file_button_->setPopupMode(QToolButton::InstantPopup);
  file_button_->setMenu(file_menu);
  file_button_->setFocusPolicy(Qt::NoFocus);

  panel_button_ = new QToolButton(this);
  panel_button_->setObjectName("panelButton");
  panel_button_->setText("Plot Panel");
  panel_button_->setToolTip("S or Y in dB and phase, several entries, zoom, Smith chart");
  panel_button_->setFocusPolicy(Qt::NoFocus);
  panel_button_->setEnabled(false);
  connect(panel_button_, &QToolButton::clicked, this, [this] { show_plot_panel(); });

  log_button_ = new QToolButton(this);
  log_button_->setObjectName("logButton");
  log_button_->setText("Log");
  log_button_->setToolTip("Every status line of this session, with the time");
  log_button_->setFocusPolicy(Qt::NoFocus);
  connect(log_button_, &QToolButton::clicked, this, [this] {
    // Makes sure that the log window exists before it is shown; a status line already logged last
    // is not repeated.
    log_status(QString::fromStdString(status_line(job_)));
    log_window_->show();
    log_window_->raise();
  });

  int x = 4;
  for (QToolButton* button : {file_button_, panel_button_, log_button_}) {
    button->adjustSize();
    button->move(x, top);
    // Buttons are set side by side with gaps of 4 pixels: one 40 pixels wide at x = 4 puts the
    // next at 48.
    x += button->width() + 4;
  }
  fill_recent_menu();
}

// The panel is created and placed right of the window on first use. Later calls only refresh it,
// so it keeps the position the user gave it.
void TeskDlg::show_plot_panel() {
  if (job_.plot_enabled != 1) return;
  if (plot_panel_ == nullptr) {
    plot_panel_ = new PlotPanel(job_, choosers_, this);
    // S against the file's own reference, as its S-parameters were given.
    // S as the figures take it: at the file's own reference of every port.
    plot_panel_->set_file_references();
    plot_panel_->move(frameGeometry().right() + 8, frameGeometry().top());
  } else {
    plot_panel_->refresh();
  }
  plot_panel_->show();
  plot_panel_->raise();
}

// Takes exactly one local file, since a job loads one; dropEvent makes the same test again before
// it uses the path.
void TeskDlg::dragEnterEvent(QDragEnterEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() == 1 && urls[0].isLocalFile()) event->acceptProposedAction();
}

void TeskDlg::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.size() != 1 || !urls[0].isLocalFile()) return;
  event->acceptProposedAction();
  const std::string path = urls[0].toLocalFile().toStdString();
  // Not inside the drop: Setup opens dialogs.
  QTimer::singleShot(0, this, [this, path] { open_file(path); });
}

void TeskDlg::stop_or_exit() {
  // A false result means that the window stays open, as after a Stop. After true, the windows that
  // read the job go before this one closes.
  if (!stop_or_exit_command(job_)) return;
  delete plot_panel_;  // it reads the job's data, now released
  plot_panel_ = nullptr;
  delete live_view_;
  live_view_ = nullptr;
  done(0);
}

// When exiting is not allowed, the process ends at once without running destructors, so the one
// that waits for the worker is skipped too. Open C streams are flushed first because _Exit need
// not do so.
void TeskDlg::closeEvent(QCloseEvent* event) {
  if (job_.exit_enabled != 1) {
    std::fflush(nullptr);
    std::_Exit(0);
  }
  QDialog::closeEvent(event);
}

void TeskDlg::moveEvent(QMoveEvent* event) {
  QDialog::moveEvent(event);
  // The live view follows the window on every move; only its position is
  // touched, so this is safe while the worker changes the model.
  dock_live_view();
  // During a run the worker hands the model over in its own repaint.
  if (job_.running != 1) refresh_live_view_from_model();
}

void TeskDlg::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addAction("&About Tesk...", this, [this] { show_about(); });
  menu.exec(event->globalPos());
}

void TeskDlg::add_help_menu() {
  // A small "Help" button in the bottom right corner, below the status line,
  // opens a menu with the About entry; F1 opens the About box from anywhere
  // in the window. The right click stays as it was.
  auto* about = new QAction("&About Tesk...", this);
  about->setObjectName("about");
  about->setShortcut(QKeySequence(Qt::Key_F1));
  about->setShortcutContext(Qt::WindowShortcut);
  connect(about, &QAction::triggered, this, [this] { show_about(); });
  // Adding the action to the window is what makes F1 work without opening the menu.
  addAction(about);

  auto* menu = new QMenu(this);
  menu->addAction(about);
  auto* help = new QToolButton(this);
  help->setObjectName("help");
  help->setText("Help");
  help->setToolTip("About Tesk (F1)");
  help->setPopupMode(QToolButton::InstantPopup);
  help->setMenu(menu);
  help->setFocusPolicy(Qt::NoFocus);
  help->adjustSize();
  help->move(width() - help->width() - 2, height() - help->height() - 2);
  // Kept so that lay_out_below_status can move the button whenever the window's height changes.
  help_button_ = help;
}

void TeskDlg::show_about() {
  AboutDialog about(this);
  run_modal(about);
}

// Runs the window's modal dialogs in one place. exec() blocks, so the observer is queued
// beforehand and called from the dialog's own event loop, once it is running. The dialog is the
// timer's context, so the call is dropped if the dialog has gone, and the observer is tested again
// because it may have been cleared in between.
int TeskDlg::run_modal(QDialog& dialog) {
  if (dialog_observer_) {
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      if (dialog_observer_) dialog_observer_(dialog);
    });
  }
  return dialog.exec();
}

}  // namespace tesk::views
