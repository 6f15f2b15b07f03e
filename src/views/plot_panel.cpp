/*
 * Shows data and model curves of a job as magnitude and phase, as a Smith chart or as a passivity
 * plot, with zoom, pan, read-out and saving. refresh() computes the curves from the job, its
 * current model and the checked entries; the canvas only paints what the panel holds. Painting
 * records the frames and axes it used, and mouse handling reads them back to turn pixels into
 * frequencies. The zoom lives in the canvas but is changed from both sides. Setters block the
 * signals of the controls they update, so that they are not called again through them.
 */
#include "views/plot_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>

#include "app/fit_measures.h"
#include "app/job.h"
#include "app/plot_csv.h"
#include "engine/passivity_check.h"
#include "output/atomic_file.h"
#include "views/file_choosers.h"
#include "views/png_file.h"

namespace tesk::views {
namespace {

// Engineering text of a frequency: "2.4 GHz", "850 MHz".
QString frequency_text(double hz) {
  // The size without sign picks the unit, so negative values scale too. Six digits can round up to
  // the next unit's start: 999999999.9 Hz reads "1000 MHz".
  const double magnitude = std::fabs(hz);
  const char* unit = "Hz";
  double value = hz;
  if (magnitude >= 1e9) {
    unit = "GHz";
    value = hz * 1e-9;
  } else if (magnitude >= 1e6) {
    unit = "MHz";
    value = hz * 1e-6;
  } else if (magnitude >= 1e3) {
    unit = "kHz";
    value = hz * 1e-3;
  }
  return QString("%1 %2").arg(value, 0, 'g', 6).arg(unit);
}

// The frequency at a fraction of the axis (the inverse of axis_fraction).
double axis_value(const Axis& axis, double fraction) {
  // On a logarithmic axis from 1e6 to 1e8 the fraction 0.5 gives 1e7. Fractions below 0 or above 1
  // extend the axis, which pan() relies on.
  if (axis.scale == AxisScale::kLog) {
    return std::pow(
        10.0, std::log10(axis.min) + fraction * (std::log10(axis.max) - std::log10(axis.min)));
  }
  return axis.min + fraction * (axis.max - axis.min);
}

// Index 1..n of the sample nearest to `hz` (x rising).
int nearest_sample(const RealVector& x, int n, double hz) {
  // Needs n of at least 1. The strict comparison below keeps the lower index when two samples are
  // equally near.
  int best = 1;
  for (int k = 2; k <= n; ++k) {
    if (std::fabs(x[k] - hz) < std::fabs(x[best] - hz)) best = k;
  }
  return best;
}

}  // namespace

// The drawing area: two panels (magnitude over phase, frames aligned) or the
// Smith chart. Knows the zoom and turns the mouse into zoom, pan and read-out.
class PanelCanvas : public QWidget {
 public:
  explicit PanelCanvas(PlotPanel& panel) : QWidget(&panel), panel_(panel) {
    setObjectName("PanelCanvas");
    // Without tracking, Qt sends move events only while a button is down, and the read-out would
    // not follow the pointer.
    setMouseTracking(true);
    setMinimumSize(360, 260);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

  // Empty means the whole range. Both the panel and pan() write it, and each must ask for a
  // repaint afterwards.
  std::optional<Axis> zoom;
  bool error_curve = true;
  std::function<void(const QString&)> on_readout;

  // Serves the screen and PlotPanel::picture() alike. Although const, it records the layouts that
  // the mouse functions use, so each view has to set or clear both of them.
  void paint_into(QPainter& painter, const QRect& area) const {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(area, Qt::white);
    const PanelCurves& curves = panel_.curves();
    if (panel_.view() == PlotPanel::View::kPassivity) {
      layouts_[0] = paint_passivity_plot(painter, area, panel_.passivity(), zoom);
      // This view has one frame. A phase frame left from an earlier paint would still answer to
      // the mouse.
      layouts_[1] = {};
      return;
    }
    if (panel_.view() == PlotPanel::View::kSmith) {
      paint_smith(painter, area, curves);
      return;
    }
    const std::array<PlotLayout, 2> layouts =
        paint_bode_plot(painter, area, curves, error_curve, zoom);
    layouts_[0] = layouts[0];
    layouts_[1] = layouts[1];
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    paint_into(painter, rect());
  }

  void wheelEvent(QWheelEvent* event) override {
    const std::optional<double> hz = frequency_at(event->position().toPoint());
    if (!hz || event->angleDelta().y() == 0) return;
    // The factors are reciprocal (0.8 × 1.25 = 1), so one step in and one step out at the same
    // frequency restore the span.
    panel_.zoom_frequency(event->angleDelta().y() > 0 ? 0.8 : 1.25, *hz);
    event->accept();
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) drag_from_ = event->position().toPoint();
  }

  void mouseReleaseEvent(QMouseEvent* /*event*/) override { drag_from_.reset(); }

  void mouseDoubleClickEvent(QMouseEvent* /*event*/) override { panel_.reset_zoom(); }

  void mouseMoveEvent(QMouseEvent* event) override {
    const QPoint at = event->position().toPoint();
    if (drag_from_ && (event->buttons() & Qt::LeftButton)) {
      pan(at.x() - drag_from_->x());
      // Each move passes on only the distance since the previous one, so the start point has to
      // follow the pointer.
      drag_from_ = at;
    }
    if (const std::optional<double> hz = frequency_at(at); hz && on_readout) {
      on_readout(panel_.readout_at(*hz));
    }
  }

 private:
  // The frequency under a point of the canvas, when it lies over a frame.
  std::optional<double> frequency_at(const QPoint& point) const {
    // The Smith chart has no frequency axis, so there is neither a wheel zoom nor a read-out over
    // it.
    if (panel_.view() == PlotPanel::View::kSmith) return std::nullopt;
    for (const PlotLayout& layout : layouts_) {
      if (!layout.axes.drawable || !layout.frame.contains(point)) continue;
      // The frame's first column is fraction 0 and its last is 1, hence the width less one; the
      // lower bound of 1 avoids dividing by zero in a very narrow frame.
      const double fraction = static_cast<double>(point.x() - layout.frame.left()) /
                              std::max(1, layout.frame.width() - 1);
      return axis_value(layout.axes.x, fraction);
    }
    return std::nullopt;
  }

  void pan(int pixels) {
    const PlotLayout& layout = layouts_[0];
    if (!layout.axes.drawable || pixels == 0) return;
    // The axis is the one last painted, so a drag works even when no zoom has been set yet.
    Axis axis = layout.axes.x;
    // The content follows the pointer: dragging 50 pixels to the right in a frame 101 wide is a
    // shift of -0.5, which turns a linear axis of 0 to 10 into -5 to 5.
    const double shift = -static_cast<double>(pixels) / std::max(1, layout.frame.width() - 1);
    Axis moved = axis;
    moved.min = axis_value(axis, shift);
    moved.max = axis_value(axis, 1.0 + shift);
    // A logarithmic axis cannot start at zero, which the power of ten may underflow to. Written as
    // a negation, the test also rejects NaN.
    if (moved.scale == AxisScale::kLog && !(moved.min > 0.0)) return;
    zoom = moved;
    update();
  }

  // Draws the title, the grid and then each chosen reflection entry, with circles for the data and
  // a line for the model. A reflection g is placed with its real part to the right and its
  // imaginary part upwards, the unit circle having the chart's radius.
  void paint_smith(QPainter& painter, const QRect& area, const PanelCurves& curves) const {
    // No frame is left for the mouse to hit while this view is shown.
    layouts_[0] = {};
    layouts_[1] = {};
    const QFontMetrics metrics = painter.fontMetrics();
    const int line = metrics.height();
    QFont bold = painter.font();
    bold.setBold(true);
    painter.save();
    painter.setFont(bold);
    painter.setPen(Qt::black);
    painter.drawText(
        QRect(area.left(), area.top() + line / 3, area.width(), line), Qt::AlignHCenter,
        "Smith chart of the reflections (S, " +
            (curves.reference_text.empty() ? QString("%1 Ω").arg(curves.reference)
                                           : QString::fromStdString(curves.reference_text)) +
            ")");
    painter.restore();
    // Leaves room for the title and the margins: an area of 600 × 500 with lines of 16 pixels
    // gives min(600, 452) - 32 = 420, so a radius of 210.
    const int side = std::min(area.width(), area.height() - 3 * line) - 2 * line;
    // Below 20 pixels only the title is drawn.
    if (side < 20) return;
    const QPointF centre(area.center().x(), area.top() + 2 * line + side / 2.0 + line / 2.0);
    const double radius = side / 2.0;
    const auto place = [&](Complex g) {
      return QPointF(centre.x() + g.re * radius, centre.y() - g.im * radius);
    };
    // The grid: the unit circle, circles of constant resistance and arcs of
    // constant reactance (normalised to the reference), clipped to the unit disc.
    painter.save();
    QPainterPath disc;
    disc.addEllipse(centre, radius, radius);
    painter.setClipPath(disc);
    painter.setPen(QPen(QColor(200, 200, 200), 1));
    for (const double r : {0.2, 0.5, 1.0, 2.0, 5.0}) {
      // For r = 1 the centre is 0.5 and the radius 0.5. Centre and radius add up to 1 for each r,
      // so these circles all touch at the point (1, 0).
      const double c = r / (1.0 + r);
      const double rr = 1.0 / (1.0 + r);
      painter.drawEllipse(place({c, 0.0}), rr * radius, rr * radius);
    }
    for (const double x : {0.2, 0.5, 1.0, 2.0, 5.0}) {
      for (const double sign : {1.0, -1.0}) {
        // For x = 2 the circles have radius 0.5 around (1, 0.5) and (1, -0.5). They reach outside
        // the chart, and the clip leaves just the arcs.
        const double rr = 1.0 / x;
        painter.drawEllipse(place({1.0, sign * rr}), rr * radius, rr * radius);
      }
    }
    painter.drawLine(place({-1.0, 0.0}), place({1.0, 0.0}));
    // Ends the clipping before the outline and the curves are drawn, so points with a magnitude
    // above 1 stay visible outside the circle.
    painter.restore();
    painter.setPen(QPen(Qt::black, 1));
    painter.drawEllipse(centre, radius, radius);

    int index = 0;
    int shown = 0;
    int legend_y = area.top() + 2 * line;
    for (const PanelEntryCurves& entry : curves.entries) {
      // The index also advances for entries skipped below, so an entry's colour depends on its
      // place among the chosen ones and not on which of them are reflections. The colours repeat
      // when they run out.
      const QColor colour = kEntryColours[index++ % std::size(kEntryColours)];
      if (entry.port_i != entry.port_j || curves.domain != 'S') continue;
      ++shown;
      const int first = curves.n > 0 ? 1 : 0;
      QPolygonF model;
      for (int k = first; k >= 1 && k <= curves.n; ++k) {
        // The zoom cuts by frequency and does not enlarge the chart. As the mouse finds no
        // frequency here, such a zoom comes from a call of zoom_frequency().
        const bool inside = !zoom || (curves.x[k] >= zoom->min && curves.x[k] <= zoom->max);
        if (!inside) continue;
        model << place(entry.model[k]);
        painter.setPen(QPen(colour, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(place(entry.data[k]), 2.5, 2.5);
      }
      painter.setPen(QPen(colour.darker(140), 1.5));
      painter.drawPolyline(model);
      painter.setPen(colour);
      painter.drawText(area.left() + line, legend_y + metrics.ascent(),
                       panel_entry_name('S', entry.port_i, entry.port_j) + ": ○ data, — model");
      legend_y += line;
    }
    if (shown == 0) {
      painter.setPen(Qt::black);
      painter.drawText(area.adjusted(0, 0, 0, -line), Qt::AlignHCenter | Qt::AlignBottom,
                       "No reflection entry (i,i) is chosen: the Smith chart shows S(i,i) only.");
    }
  }

  PlotPanel& panel_;
  std::optional<QPoint> drag_from_;
  // Where the last paint put its frames: magnitude (or passivity) first, phase second. Mutable
  // because the const paint_into() fills it.
  mutable PlotLayout layouts_[2];
};

PlotPanel::PlotPanel(const Job& job, FileChoosers* choosers, QWidget* parent)
    : QWidget(parent, Qt::Window),
      job_(job),
      choosers_(choosers),
      standard_choosers_(std::make_unique<StandardFileChoosers>()) {
  setObjectName("PlotPanel");
  setWindowTitle("Tesk plot panel");
  // A chooser passed in is not owned and must outlive the panel; the standard one belongs to the
  // panel.
  if (choosers_ == nullptr) choosers_ = standard_choosers_.get();

  domain_box_ = new QComboBox(this);
  domain_box_->setObjectName("domain");
  domain_box_->addItem("S (50 Ω)", 'S');
  domain_box_->addItem("Y", 'Y');
  view_box_ = new QComboBox(this);
  view_box_->setObjectName("view");
  view_box_->addItem("Magnitude (dB) and phase");
  view_box_->addItem("Smith chart");
  view_box_->addItem("Passivity");
  error_box_ = new QCheckBox("Error curve", this);
  error_box_->setObjectName("error");
  error_box_->setChecked(true);
  auto* reset = new QPushButton("Reset Zoom", this);
  reset->setObjectName("reset");
  auto* save_picture_button = new QPushButton("Save Picture...", this);
  save_picture_button->setObjectName("SavePicture");
  auto* save_curves_button = new QPushButton("Save Curves...", this);
  save_curves_button->setObjectName("SaveCurves");
  entry_list_ = new QListWidget(this);
  entry_list_->setObjectName("entries");
  entry_list_->setMaximumWidth(fontMetrics().averageCharWidth() * 14);
  canvas_ = new PanelCanvas(*this);
  readout_ = new QLabel(this);
  readout_->setObjectName("readout");
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message_ = new QLabel(this);
  message_->setObjectName("message");

  auto* controls = new QHBoxLayout;
  controls->addWidget(new QLabel("Show:", this));
  controls->addWidget(domain_box_);
  controls->addWidget(view_box_);
  controls->addWidget(error_box_);
  controls->addStretch(1);
  controls->addWidget(reset);
  controls->addWidget(save_picture_button);
  controls->addWidget(save_curves_button);
  auto* middle = new QHBoxLayout;
  auto* list_column = new QVBoxLayout;
  list_column->addWidget(new QLabel("Entries:", this));
  list_column->addWidget(entry_list_, 1);
  middle->addLayout(list_column);
  middle->addWidget(canvas_, 1);
  auto* column = new QVBoxLayout(this);
  column->addLayout(controls);
  column->addLayout(middle, 1);
  column->addWidget(readout_);
  column->addWidget(message_);

  // The signals are connected only now because filling a combo box already changes its current
  // index, and the slots use the list and the canvas created later.
  connect(domain_box_, &QComboBox::currentIndexChanged, this,
          [this](int index) { set_domain(index == 0 ? 'S' : 'Y'); });
  connect(view_box_, &QComboBox::currentIndexChanged, this, [this](int index) {
    set_view(index == 0 ? View::kMagnitudePhase : index == 1 ? View::kSmith : View::kPassivity);
  });
  connect(error_box_, &QCheckBox::toggled, this, [this](bool on) { set_error_curve(on); });
  connect(reset, &QPushButton::clicked, this, [this] { reset_zoom(); });
  connect(save_picture_button, &QPushButton::clicked, this, [this] { ask_and_save_picture(); });
  connect(save_curves_button, &QPushButton::clicked, this, [this] { ask_and_save_curves(); });
  connect(entry_list_, &QListWidget::itemChanged, this, [this] { refresh(); });
  canvas_->on_readout = [this](const QString& text) { readout_->setText(text); };

  resize(860, 600);
  // Comes last, since it may use the entry list, the canvas and the message label.
  refresh();
}

PlotPanel::~PlotPanel() = default;

void PlotPanel::rebuild_entry_list() {
  // Each new item and check mark would otherwise emit itemChanged and run refresh() on a
  // half-filled list.
  const QSignalBlocker quiet(entry_list_);
  // Read before the list is cleared, because the check marks are the only record of the choice.
  std::vector<std::pair<int, int>> chosen = entries();
  if (port_count_ != job_.port_count) {
    port_count_ = job_.port_count;
    // Old pairs may not exist with another number of ports, so the choice starts afresh: (1,1),
    // and also (2,1) from two ports on.
    chosen = {{1, 1}};
    if (port_count_ > 1) chosen.push_back({2, 1});
  }
  entry_list_->clear();
  for (int i = 1; i <= port_count_; ++i) {
    for (int j = 1; j <= port_count_; ++j) {
      auto* item = new QListWidgetItem(panel_entry_name(domain_, i, j), entry_list_);
      // The ports travel as a point, x for i and y for j. The other methods read them from here,
      // never from the text, which changes with the domain.
      item->setData(Qt::UserRole, QPoint(i, j));
      item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
      const bool on = std::find(chosen.begin(), chosen.end(), std::make_pair(i, j)) != chosen.end();
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  }
}

std::vector<std::pair<int, int>> PlotPanel::entries() const {
  std::vector<std::pair<int, int>> chosen;
  for (int row = 0; row < entry_list_->count(); ++row) {
    const QListWidgetItem* item = entry_list_->item(row);
    if (item->checkState() != Qt::Checked) continue;
    const QPoint at = item->data(Qt::UserRole).toPoint();
    chosen.emplace_back(at.x(), at.y());
  }
  return chosen;
}

// Recomputes the curves from the job as it stands and asks for a repaint. It has to run after a
// change of the job, domain, reference or entries; zoom, view and error curve alone need only a
// repaint.
void PlotPanel::refresh() {
  // Has to come before entries() is read below, so that the pairs fit the job's ports.
  if (port_count_ != job_.port_count) rebuild_entry_list();
  const int N = job_.port_count;
  const int nf = job_.data.freq_count;
  // Starting from empty curves means that a job without ports or frequencies shows none instead of
  // the previous ones.
  curves_ = PanelCurves{};
  // Drops the stored passivity curve; passivity() computes it again when it is next needed.
  passivity_.reset();
  curves_.domain = domain_;
  curves_.reference = reference_;
  const Macromodel& model = current_model(job_);
  if (N > 0 && nf > 0 && (!job_.data.has_y || model.is_scattering())) {
    // Data without Y, or a model in S (no exact admittance form): data and
    // model are S at the file's references; there is no Y of the model, nor
    // S at any other reference, to show.
    const ComplexMatrix response = model_response(model, job_.data.frequencies, nf);
    curves_ =
        panel_curves('S', N, job_.data.s_table, response, job_.data.frequencies, nf, entries());
    // The number is kept beside the text, but the Smith title uses the text whenever there is one.
    curves_.reference = reference_;
    curves_.reference_text = s_references_text(job_.data);
    say(job_.data.has_y
            ? "The model is in S (it has no exact admittance form): S at the file's reference "
              "resistances is shown."
            : "Y does not exist for these data: S at the file's reference resistances is shown.");
  } else if (N > 0 && nf > 0) {
    const ComplexMatrix response = model_response(model, job_.data.frequencies, nf);
    if (domain_ == 'S' && file_references_) {
      // The data's own S against the model's, both at the data's references.
      const ComplexMatrix data_table = data_s_table(job_.data);
      // Rows are frequencies and columns are entries, both from 1: two ports need 4 columns.
      ComplexMatrix model_table = fcmatrix(1, nf, 1, N * N);
      // Here the result is the number of singular frequencies, unlike further down, where
      // `singular` is the index of one of them.
      const int singular = y_table_to_s(job_.data, response, nf, model_table);
      curves_ = panel_curves('S', N, data_table, model_table, job_.data.frequencies, nf, entries());
      curves_.reference_text = s_references_text(job_.data);
      if (singular > 0) {
        say(QString("The model's S is not defined at %1 of the frequencies (I + Y·R is singular "
                    "there).")
                .arg(singular));
      }
      // This branch returns early and so needs its own repaint request.
      canvas_->update();
      return;
    }
    // Zero means that no singular frequency was met; otherwise it indexes the frequency named in
    // the message.
    int singular = 0;
    const ComplexMatrix data_table =
        domain_table(domain_, N, job_.data.y_table, nf, &singular, reference_);
    // The null pointer means that singular frequencies of the model are not reported here, only
    // those of the data.
    const ComplexMatrix model_table = domain_table(domain_, N, response, nf, nullptr, reference_);
    curves_ =
        panel_curves(domain_, N, data_table, model_table, job_.data.frequencies, nf, entries());
    curves_.reference = reference_;
    if (singular > 0) {
      say(QString("S is not defined at %1 (I + Y·%2 Ω is singular there).")
              .arg(frequency_text(job_.data.frequencies[singular].im))
              .arg(reference_));
    }
  }
  canvas_->update();
}

void PlotPanel::set_file_references() {
  // Matters only in the S domain; refresh() ignores it for Y. It stays in force until
  // set_reference() is given a valid value.
  file_references_ = true;
  domain_box_->setItemText(0, "S (" + QString::fromStdString(s_references_text(job_.data)) + ")");
  refresh();
}

void PlotPanel::set_reference(double ohms) {
  // The negated test turns away NaN as well as zero and negative values, leaving the current
  // reference as it was.
  if (!(ohms > 0.0)) return;
  file_references_ = false;
  reference_ = ohms;
  domain_box_->setItemText(0, QString("S (%1 Ω)").arg(ohms));
  refresh();
}

void PlotPanel::set_domain(char domain) {
  // Anything but 'Y' counts as 'S', so domain_ only ever holds one of the two.
  domain_ = domain == 'Y' ? 'Y' : 'S';
  {
    // Changing the index would otherwise call set_domain() again through the connected slot.
    const QSignalBlocker quiet(domain_box_);
    domain_box_->setCurrentIndex(domain_ == 'S' ? 0 : 1);
  }
  // The entries keep their choice; only their names change.
  for (int row = 0; row < entry_list_->count(); ++row) {
    QListWidgetItem* item = entry_list_->item(row);
    // A new text counts as an item change too and would run refresh() once per row.
    const QSignalBlocker quiet(entry_list_);
    const QPoint at = item->data(Qt::UserRole).toPoint();
    item->setText(panel_entry_name(domain_, at.x(), at.y()));
  }
  refresh();
}

void PlotPanel::set_entries(const std::vector<std::pair<int, int>>& chosen) {
  {
    // With signals blocked, the curves are computed once at the end instead of after each changed
    // check mark. Pairs that have no row in the list are ignored.
    const QSignalBlocker quiet(entry_list_);
    for (int row = 0; row < entry_list_->count(); ++row) {
      QListWidgetItem* item = entry_list_->item(row);
      const QPoint at = item->data(Qt::UserRole).toPoint();
      const bool on =
          std::find(chosen.begin(), chosen.end(), std::make_pair(at.x(), at.y())) != chosen.end();
      item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
  }
  refresh();
}

// Computes the curve on first use and keeps it until refresh() drops it, so painting and read-outs
// do not repeat the passivity check. The returned reference is therefore valid only until the next
// refresh().
const PassivityCurve& PlotPanel::passivity() const {
  if (!passivity_) {
    // The empty curve is stored first, so a job without data also has a result and is not tried
    // again at each call.
    passivity_ = PassivityCurve{};
    const int nf = job_.data.freq_count;
    if (job_.port_count > 0 && nf > 0) {
      const Macromodel& model = current_model(job_);
      passivity_ = passivity_curve(model, check_passivity(model, job_.data.frequencies, nf));
    }
  }
  return *passivity_;
}

// Switches the view without recomputing the curves, except that the Smith chart forces the S
// domain, which goes through refresh(). The old and new view must be compared before view_ is
// assigned, or the zoom would never be dropped.
void PlotPanel::set_view(View view) {
  // The views have frequency axes of their own: a zoom does not carry over.
  if (view != view_) canvas_->zoom.reset();
  view_ = view;
  {
    const QSignalBlocker quiet(view_box_);
    view_box_->setCurrentIndex(view == View::kMagnitudePhase ? 0 : view == View::kSmith ? 1 : 2);
  }
  // The passivity curve is of the model alone: no entries, domain or error.
  const bool entries_shown = view != View::kPassivity;
  entry_list_->setEnabled(entries_shown);
  domain_box_->setEnabled(entries_shown);
  error_box_->setEnabled(view == View::kMagnitudePhase);
  // The Smith chart is of reflections in S.
  if (view == View::kSmith && domain_ != 'S') set_domain('S');
  canvas_->update();
}

void PlotPanel::set_error_curve(bool shown) {
  canvas_->error_curve = shown;
  {
    const QSignalBlocker quiet(error_box_);
    error_box_->setChecked(shown);
  }
  canvas_->update();
}

const std::optional<Axis>& PlotPanel::frequency_zoom() const {
  return canvas_->zoom;
}

// Scales the frequency axis around `at_hz`, which keeps its place on the axis. Factors below 1
// zoom in. It starts from the current zoom or, without one, from the axis of the unzoomed plot;
// where there is nothing to plot it does nothing.
void PlotPanel::zoom_frequency(double factor, double at_hz) {
  if (curves_.n < 1) return;
  Axis axis;
  if (canvas_->zoom) {
    axis = *canvas_->zoom;
  } else if (view_ == View::kPassivity) {
    const PassivityCurve& curve = passivity();
    if (curve.n < 1) return;
    const PlotAxes axes = plot_axes(curve.n, curve.x, {&curve.value}, AxisScale::kLinear);
    if (!axes.drawable) return;
    axis = axes.x;
  } else {
    // The whole band as the plot spans it.
    PlotPicture picture;
    picture.n = curves_.n;
    picture.x = &curves_.x;
    if (curves_.entries.empty()) return;
    // One curve is enough, as only the frequency axis is taken from the result. The picture holds
    // pointers into curves_ and is used only within this block.
    picture.curves.push_back({&curves_.entries[0].data_db, {}, ""});
    const PlotAxes axes = picture_axes(picture);
    if (!axes.drawable) return;
    axis = axes.x;
  }
  if (axis.scale == AxisScale::kLog) {
    if (!(at_hz > 0.0)) return;
    const double c = std::log10(at_hz);
    // The distances are scaled in decades: 1e6 to 1e8 around 1e7 with factor 0.5 becomes about
    // 3.16e6 to 3.16e7.
    axis.min = std::pow(10.0, c + (std::log10(axis.min) - c) * factor);
    axis.max = std::pow(10.0, c + (std::log10(axis.max) - c) * factor);
  } else {
    // For 0 to 10 around 4 with factor 0.5 the new axis is 2 to 7, and 4 is still two fifths along
    // it.
    axis.min = at_hz + (axis.min - at_hz) * factor;
    axis.max = at_hz + (axis.max - at_hz) * factor;
  }
  // After very deep zooming both ends can round to the same number. The previous zoom then stays,
  // as an axis without length cannot be drawn.
  if (!(axis.max > axis.min)) return;
  canvas_->zoom = axis;
  canvas_->update();
}

void PlotPanel::reset_zoom() {
  canvas_->zoom.reset();
  canvas_->update();
}

// Snaps to the nearest sample and prints the values stored there, without interpolating, so the
// frequency shown can differ from `hz`. The text is empty when there are no curves.
QString PlotPanel::readout_at(double hz) const {
  if (view_ == View::kPassivity) {
    const PassivityCurve& curve = passivity();
    if (curve.n < 1) return {};
    const int k = nearest_sample(curve.x, curve.n, hz);
    return QString("f = %1   %2 = %3%4")
        .arg(frequency_text(curve.x[k]))
        .arg(curve.scattering ? "σmax(S)" : "λmin(Y + Yᴴ)")
        .arg(curve.value[k], 0, 'g', 4)
        .arg(QString(curve.scattering ? "" : " S") +
             (in_passivity_band(curve, curve.x[k]) ? "   inside a band not passive" : ""));
  }
  if (curves_.n < 1 || curves_.entries.empty()) return {};
  const int k = nearest_sample(curves_.x, curves_.n, hz);
  QString text = "f = " + frequency_text(curves_.x[k]);
  for (const PanelEntryCurves& entry : curves_.entries) {
    text += QString("   %1: data %2 dB ∠%3°, model %4 dB ∠%5°, error %6 dB")
                .arg(panel_entry_name(curves_.domain, entry.port_i, entry.port_j))
                .arg(entry.data_db[k], 0, 'f', 2)
                .arg(entry.data_phase[k], 0, 'f', 1)
                .arg(entry.model_db[k], 0, 'f', 2)
                .arg(entry.model_phase[k], 0, 'f', 1)
                .arg(entry.error_db[k], 0, 'f', 1);
  }
  return text;
}

QString PlotPanel::readout() const {
  return readout_->text();
}

QImage PlotPanel::picture() const {
  // The image is sized in device pixels: a canvas of 700 × 450 at a ratio of 2 gives 1400 × 900.
  QImage image(canvas_->size() * canvas_->devicePixelRatioF(), QImage::Format_RGB32);
  // Must be set before the painter starts. It lets paint_into() work in the canvas's own
  // coordinates, so the recorded layouts still fit the screen.
  image.setDevicePixelRatio(canvas_->devicePixelRatioF());
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setFont(canvas_->font());
  canvas_->paint_into(painter, QRect(QPoint(0, 0), canvas_->size()));
  return image;
}

bool PlotPanel::save_picture(const std::string& path) {
  std::string reason;
  if (!write_png_file(path, picture(), &reason)) {
    say(QString::fromStdString("Cannot write " + path + ": " + reason));
    return false;
  }
  say(QString::fromStdString("Picture saved: " + path));
  return true;
}

bool PlotPanel::save_curves(const std::string& path) {
  std::string reason;
  std::string text;
  // The file follows the view: the passivity curve in that view, the chosen entries' curves in the
  // other two. The text is complete before the file is written.
  if (view_ == View::kPassivity) {
    std::ostringstream out;
    write_passivity_curve_csv(out, passivity());
    text = out.str();
  } else {
    text = panel_csv(curves_);
  }
  const bool written = write_file_atomically(
      path,
      [&text](std::ostream& out, std::string* /*reason*/) {
        out << text;
        return true;
      },
      &reason);
  if (!written) {
    say(QString::fromStdString("Cannot write " + path + ": " + reason));
    return false;
  }
  say(QString::fromStdString("Curves saved: " + path));
  return true;
}

QString PlotPanel::message() const {
  return message_->text();
}

void PlotPanel::say(const QString& text) {
  message_->setText(text);
}

std::optional<std::string> PlotPanel::ask_save_path(const char* title, const char* description,
                                                    const std::string& extension) {
  FileRequest request;
  request.title = title;
  request.filter_description = description;
  request.filter_pattern = "*" + extension + ";*" + extension;
  // "<base>_panel.png" beside the model's files.
  if (!job_.file_name.empty()) {
    const std::string& base = job_.file_name;
    const std::size_t name_start = base.find_last_of("/\\");
    const std::size_t dot = base.rfind('.');
    // A dot counts only after the last separator. "runs/board.txt" proposes
    // "runs/board_panel.png", while "out.v2/board" has no extension and becomes
    // "out.v2/board_panel.png".
    const bool has_extension =
        dot != std::string::npos && (name_start == std::string::npos || dot > name_start);
    request.proposed_path = (has_extension ? base.substr(0, dot) : base) + "_panel" + extension;
  }
  return choosers_->save(this, request);
}

void PlotPanel::ask_and_save_picture() {
  // A cancelled chooser gives no path, so nothing is written and the message stays.
  if (const auto path = ask_save_path("Save: Plot picture", "PNG Pictures (*.png)", ".png")) {
    save_picture(*path);
  }
}

void PlotPanel::ask_and_save_curves() {
  if (const auto path = ask_save_path("Save: Plot curves", "CSV Files (*.csv)", ".csv")) {
    save_curves(*path);
  }
}

}  // namespace tesk::views
