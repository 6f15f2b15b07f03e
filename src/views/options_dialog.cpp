/*
 * Builds the options form in its constructor and turns the user's input into an OptionsChoice.
 * Clicks on the radio buttons update method_ and port_choice_ at once, and focus in the port list
 * also switches to the typed list. The port list itself is read only on OK, when accept() stores
 * it in selected_ before closing. choice() then combines these members with the current state of
 * the check boxes and the Global fields, so it is meant to be called after the dialog has closed.
 */
#include "views/options_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <utility>

#include "app/port_list.h"
#include "engine/global_method.h"
#include "views/dialog_units.h"
#include "views/key_rule.h"

namespace tesk::views {
namespace {

// The letter serves as the button's id in its group, so idClicked delivers the choice itself and
// button(letter) finds the widget. All radio buttons share one parent; exclusivity comes from the
// group, which keeps the method and port choices independent.
QRadioButton* radio(QDialog* dialog, QButtonGroup* group, const DialogUnits& units, const char* id,
                    const char* text, char letter, int x, int y, int width) {
  auto* button = new QRadioButton(text, dialog);
  button->setObjectName(id);
  button->setAutoExclusive(false);
  group->addButton(button, letter);
  place(button, units, x, y, width, 10);
  return button;
}

// Tells when the port list's edit field takes the focus.
class FocusWatcher : public QObject {
 public:
  // The parent owns the watcher, so a callback that captures the dialog does not outlive it.
  FocusWatcher(QObject* parent, std::function<void()> on_focus)
      : QObject(parent), on_focus_(std::move(on_focus)) {}

  // Only observes: the event goes on to the base class, so the edit field still takes the focus as
  // usual.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) on_focus_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> on_focus_;
};

}  // namespace

// method_ must be one of the three ids registered below, because the constructor looks up its
// button and checks it without a null test. Mapping other letters to 'G' guarantees that.
OptionsDialog::OptionsDialog(int port_total, char method, QWidget* parent)
    : QDialog(parent),
      port_total_(port_total),
      method_(method == 'M' || method == 'A' ? method : 'G') {
  setObjectName("OptionsDialog");
  setWindowTitle("Options for Tesk ver.3.0");
  const DialogUnits units(font());
  // The Global method's button below Automatic moves everything under the
  // method group down by one row (12 units).
  // The "Enforce passivity" check box under the ports group adds one more
  // row (14 units).
  // The Global method's group (target error, largest order) adds 34 units,
  // and Cancel sits beside OK.
  setFixedSize(units.size(190, 222));

  auto* methods_box = new GroupFrame("Methods of constructing macromodels", this);
  place(methods_box, units, 14, 8, 163, 52);
  auto* ports_box = new GroupFrame("Select ports", this);
  place(ports_box, units, 14, 64, 163, 71);

  // Two independent choices: the method, and all ports or a list.
  methods_ = new QButtonGroup(this);
  radio(this, methods_, units, "1045", "Manual (Users provide setup information)", 'M', 24, 21,
        144);
  radio(this, methods_, units, "1046", "Automatic", 'A', 24, 33, 47);
  radio(this, methods_, units, "1047", "Global (whole band, automatic order)", 'G', 24, 45, 144);
  port_choices_ = new QButtonGroup(this);
  radio(this, port_choices_, units, "1029", "All Ports", 'A', 24, 77, 41);
  radio(this, port_choices_, units, "1030", "Select Ports :", 'S', 24, 90, 58);
  // Checking a button from code does not emit idClicked, so the members must already hold these
  // letters; they do, from their initializers.
  methods_->button(method_)->setChecked(true);
  port_choices_->button(port_choice_)->setChecked(true);
  connect(methods_, &QButtonGroup::idClicked, this,
          [this](int letter) { method_ = static_cast<char>(letter); });
  connect(port_choices_, &QButtonGroup::idClicked, this,
          [this](int letter) { choose_ports(static_cast<char>(letter)); });

  ports_edit_ = new QLineEdit(this);
  ports_edit_->setObjectName("1028");
  ports_edit_->setMaxLength(kPortListCapacity);
  place(ports_edit_, units, 84, 90, 81, 12);
  // Clicking into the list selects "Select Ports :".
  ports_edit_->installEventFilter(new FocusWatcher(this, [this] { choose_ports('S'); }));

  // Wrapped inside the group's border where the font is wider than the units.
  auto* example = new QLabel("Example for 4-port: If you only solve port 2 and 4", this);
  example->setObjectName("PortHint");
  example->setWordWrap(true);
  place(example, units, 19, 103, 153, 17);
  auto* typing = new QLabel("Type, 2 4, in Edit box", this);
  place(typing, units, 79, 120, 68, 8);

  enforce_passivity_ = new QCheckBox("Enforce passivity", this);
  enforce_passivity_->setObjectName("EnforcePassivity");
  enforce_passivity_->setChecked(true);
  place(enforce_passivity_, units, 19, 140, 144, 10);

  // The rows are stacked by hand: this frame ends at 153 + 46 = 199, the buttons start at 203 and
  // end at 217, within the height of 222. A new row means shifting everything below it and the
  // fixed size.
  auto* global_box = new GroupFrame("Global method", this);
  place(global_box, units, 14, 153, 163, 46);
  auto* target_label = new QLabel("Target error:", this);
  place(target_label, units, 20, 167, 44, 8);
  target_error_edit_ = new QLineEdit(this);
  target_error_edit_->setObjectName("TargetError");
  target_error_edit_->setToolTip("Relative RMS error at which the Global search stops");
  place(target_error_edit_, units, 64, 165, 30, 12);
  auto* order_label = new QLabel("Largest order:", this);
  place(order_label, units, 99, 167, 52, 8);
  max_order_edit_ = new QLineEdit(this);
  max_order_edit_->setObjectName("MaxOrder");
  max_order_edit_->setToolTip("No step of the Global search fits more poles than this");
  place(max_order_edit_, units, 151, 165, 22, 12);
  // Fills both fields with the engine's defaults, which stand until a caller sets other values.
  set_global_settings(GlobalSettings{}.target_error, GlobalSettings{}.max_order);
  // The Global method fits S (the engineer's measure) when this is checked.
  fit_in_s_ = new QCheckBox("Fit the S-parameters (else Y)", this);
  fit_in_s_->setObjectName("FitInS");
  fit_in_s_->setChecked(true);
  place(fit_in_s_, units, 20, 181, 150, 10);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  place(ok, units, 40, 203, 50, 14);
  // accept is virtual, so this connection runs the override below, which collects the ports before
  // the dialog closes.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  place(cancel, units, 100, 203, 50, 14);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  keep_enter_and_escape(this);
}

// Called for clicks and for focus in the list, so it sets both the member and the button;
// repeating a choice changes nothing. The exclusive group unchecks the other button, and the typed
// text stays. port_choice must be 'A' or 'S', or the lookup gives null.
void OptionsDialog::choose_ports(char port_choice) {
  port_choice_ = port_choice;
  port_choices_->button(port_choice)->setChecked(true);
}

// The ports are fixed here, and port_total_ is passed on in either case. The base call comes last
// because it ends the dialog, after which the caller may ask for choice().
void OptionsDialog::accept() {
  selected_ = port_choice_ == 'A' ? all_ports(port_total_)
                                  : parse_port_list(ports_edit_->text().toStdString(), port_total_);
  accepted_ = true;
  QDialog::accept();
}

// Six significant digits are shown, and choice() reads the text back: 0.00123456789 appears and
// returns as 0.00123457.
void OptionsDialog::set_global_settings(double target_error, int max_order) {
  target_error_edit_->setText(QString::number(target_error, 'g', 6));
  max_order_edit_->setText(QString::number(max_order));
}

OptionsChoice OptionsDialog::choice() const {
  OptionsChoice answer;
  answer.method = method_;
  answer.enforce_passivity = enforce_passivity_->isChecked();
  answer.fit_in_s = fit_in_s_->isChecked();
  bool number = false;
  const double target = target_error_edit_->text().trimmed().toDouble(&number);
  // Text such as "abc", "0" or "-1" leaves the value that a new OptionsChoice starts with. The
  // same holds for the order below, where "12.5" also fails because toInt wants a whole number.
  if (number && target > 0.0) answer.target_error = target;
  const int order = max_order_edit_->text().trimmed().toInt(&number);
  if (number && order > 0) answer.max_order = order;
  answer.accepted = accepted_;
  // Without OK, selected_ was never filled, so the count and the list stay as OptionsChoice
  // initializes them.
  if (!accepted_) return answer;
  answer.selected_count = selected_.size();
  // Port lists are indexed from 1, so the bounds here and in the copy loop must stay
  // 1..selected_count.
  answer.selected_list = ivector(1, answer.selected_count);
  for (int i = 1; i <= answer.selected_count; ++i) answer.selected_list[i] = selected_[i];
  return answer;
}

}  // namespace tesk::views
