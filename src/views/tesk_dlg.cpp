#include "views/tesk_dlg.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/entry_plots.h"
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
#include "views/plot_setup_dialog.h"
#include "views/reduce_dialog.h"

namespace tesk::views {
namespace {

// Pixel rectangles of the buttons (135 x 147, the pictures' size) and of the
// status line, in the window's client area.
const QRect kSetupRect(1, 1, 135, 147);
const QRect kRunRect(137, 1, 135, 147);
const QRect kPlotRect(273, 1, 135, 147);
const QRect kStopExitRect(409, 1, 135, 147);
const QRect kStatusRect(10, 154, 534, 46);

PictureButton* picture_button(QWidget* parent, const char* id, const char* name,
                              const QRect& place_at) {
  auto* button = new PictureButton(QString(name) + "U", QString(name) + "D", parent);
  button->setObjectName(id);
  button->setGeometry(place_at);
  return button;
}

}  // namespace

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
  setFixedSize(std::max(template_size.width(), kStopExitRect.right() + 2),
               std::max(template_size.height(), kStatusRect.bottom() + 2));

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

  connect(setup_button_, &QAbstractButton::clicked, this, [this] { setup_command(job_); });
  connect(run_button_, &QAbstractButton::clicked, this, [this] { run_command(job_); });
  connect(plot_button_, &QAbstractButton::clicked, this, [this] { plot_command(job_); });
  connect(stop_button_, &QAbstractButton::clicked, this, [this] { stop_or_exit(); });
  connect(exit_button_, &QAbstractButton::clicked, this, [this] { stop_or_exit(); });
  keep_enter_and_escape(this);
  add_help_menu();

  job_.ui = this;
  // Fatal errors are shown in a message box of this window, also when they
  // happen on the worker; the job's Stop and Exit handling runs before the end.
  set_message_presenter([this](const std::string& message) { show_message(message); });
  install_fatal_shutdown(job_);
  show_job_state(false);
}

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
  delete live_view_;
  live_view_ = nullptr;
}

void TeskDlg::set_file_choosers(FileChoosers* choosers) {
  choosers_ = choosers != nullptr ? choosers : standard_choosers_.get();
}

void TeskDlg::set_dialog_observer(std::function<void(QDialog&)> observer) {
  dialog_observer_ = std::move(observer);
}

bool TeskDlg::on_window_thread() const {
  return QThread::currentThread() == thread();
}

void TeskDlg::repaint(Job& /*job*/) {
  if (on_window_thread()) {
    show_job_state(false);
  } else {
    QMetaObject::invokeMethod(
        this, [this] { show_job_state(true); }, Qt::BlockingQueuedConnection);
  }
}

void TeskDlg::show_job_state(bool worker_waits) {
  setup_button_->repaint();
  run_button_->repaint();
  plot_button_->repaint();
  if (job_.running == 1) {
    stop_button_->show();
    exit_button_->hide();
  } else if (job_.exit_enabled == 1) {
    stop_button_->hide();
    exit_button_->show();
  }
  status_->setText(QString::fromStdString(status_line(job_)));
  status_->repaint();
  // While a run goes on the model may be read only while the worker waits in
  // its own repaint; a repaint of the window's own (Stop) leaves it alone.
  if (worker_waits || job_.running != 1) refresh_live_view_from_model();
}

void TeskDlg::refresh_live_view_from_model() {
  if (job_.model_updated != 1) return;
  fill_live_view_from_model(job_);
  if (live_view_ != nullptr) {
    live_view_->prepare();
    dock_live_view();
    live_view_->repaint();
  }
  job_.model_updated = 0;
}

void TeskDlg::dock_live_view() {
  if (live_view_ != nullptr) live_view_->dock_below(*this);
}

void TeskDlg::refresh_live_view(Job& /*job*/) {
  if (live_view_ == nullptr) live_view_ = new LiveView(job_.live_view, this);
  live_view_->prepare();
  live_view_->show();
  dock_live_view();
  live_view_->repaint();
}

std::optional<std::string> TeskDlg::choose_file_to_open(const FileRequest& request) {
  return choosers_->open(this, request);
}

std::optional<std::string> TeskDlg::choose_file_to_save(const FileRequest& request) {
  std::optional<std::string> path = choosers_->save(this, request);
  if (!path) show_message("Cannot Save File.");
  return path;
}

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
  run_modal(dialog);
  return dialog.choice();
}

PlotChoice TeskDlg::run_plot_setup(int port_count) {
  PlotSetupDialog dialog(port_count, this);
  run_modal(dialog);
  return dialog.choice();
}

void TeskDlg::run_reduce_dialog(ReductionSettings& settings) {
  ReduceDialog dialog(settings, this);
  run_modal(dialog);
}

void TeskDlg::report_pass(Job& /*job*/, int /*pass*/, double /*error*/) {
  // The window shows a run's progress through the status line and the live
  // view; an Automatic run goes on until the user presses Stop.
}

void TeskDlg::show_plot(const PlotData& plot) {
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
        if (!closing_) end_step(job_);
      },
      Qt::QueuedConnection);
  end_scheduled_ = true;
}

void TeskDlg::stop_or_exit() {
  if (!stop_or_exit_command(job_)) return;
  delete live_view_;
  live_view_ = nullptr;
  done(0);
}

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
}

void TeskDlg::show_about() {
  AboutDialog about(this);
  run_modal(about);
}

int TeskDlg::run_modal(QDialog& dialog) {
  if (dialog_observer_) {
    QTimer::singleShot(0, &dialog, [this, &dialog] {
      if (dialog_observer_) dialog_observer_(dialog);
    });
  }
  return dialog.exec();
}

}  // namespace tesk::views
