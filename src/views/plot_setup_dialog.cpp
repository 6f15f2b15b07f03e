/*
 * Builds the modal dialog that picks a port pair, a data kind and a plot kind, and collects the
 * result in choice_. The two kinds are written into choice_ as soon as a button is clicked, while
 * the port texts are parsed only when OK runs accept(). A caller therefore runs the dialog first
 * and reads choice() afterwards. Whether OK was pressed is not recorded in choice_ here; it comes
 * from the dialog's result code.
 */
#include "views/plot_setup_dialog.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "views/dialog_units.h"
#include "views/key_rule.h"
#include "views/number_text.h"

namespace tesk::views {
namespace {

// Characters read from a port box.
constexpr int kPortTextLength = 19;

// One radio button: its object name, its caption, the letter stored in the choice, and its top
// left corner in dialog units.
struct KindButton {
  const char* id;
  const char* text;
  char letter;
  int x;
  int y;
};

constexpr KindButton kDataKinds[] = {{"1010", "Real", 'R', 26, 54},
                                     {"1011", "Imaginary", 'I', 26, 66},
                                     {"1012", "Both", 'B', 26, 79}};
constexpr KindButton kPlotKinds[] = {{"1020", "Normal", 'N', 105, 54},
                                     {"1021", "Magnitude", 'M', 105, 67},
                                     {"1022", "Logarithm", 'L', 105, 80}};

QComboBox* port_box(QWidget* parent, const char* id, int port_count) {
  auto* box = new QComboBox(parent);
  box->setObjectName(id);
  box->setEditable(true);
  box->setInsertPolicy(QComboBox::NoInsert);
  for (int port = 1; port <= port_count; ++port) box->addItem(QString::number(port));
  box->model()->sort(0);  // sorted as text, like the list box of the template
  // The box is editable, so this sets the text itself, whatever place sorting gave the item.
  box->setCurrentText("1");
  return box;
}

// Three radio buttons as one exclusive choice; each button's id in the group
// is its letter.
QButtonGroup* kind_buttons(QDialog* dialog, const DialogUnits& units, const KindButton (&kinds)[3],
                           char selected) {
  auto* group = new QButtonGroup(dialog);
  for (const KindButton& kind : kinds) {
    auto* button = new QRadioButton(kind.text, dialog);
    button->setObjectName(kind.id);
    button->setAutoExclusive(false);
    // The letter doubles as the group id, so 'R' is stored as 82 and checkedId() casts straight
    // back to it. Both sets share the dialog as parent, so the group is what keeps them apart.
    group->addButton(button, kind.letter);
    place(button, units, kind.x, kind.y, 60, 10);
    button->setChecked(kind.letter == selected);
  }
  return group;
}

}  // namespace

PlotSetupDialog::PlotSetupDialog(int port_count, QWidget* parent)
    : QDialog(parent), port_count_(port_count) {
  setObjectName("PlotSetupDialog");
  setWindowTitle("Plot Setup for Tesk ver.3.0");
  const DialogUnits units(font());
  setFixedSize(units.size(181, 125));

  auto* data_box = new GroupFrame("Data", this);
  place(data_box, units, 14, 41, 74, 55);
  auto* plot_box = new GroupFrame("Plot", this);
  place(plot_box, units, 94, 41, 73, 56);
  auto* port_label = new QLabel("Port :", this);
  place(port_label, units, 36, 10, 18, 8);
  port_i_box_ = port_box(this, "1001", port_count);
  place(port_i_box_, units, 58, 8, 29, 12);
  port_j_box_ = port_box(this, "1002", port_count);
  place(port_j_box_, units, 93, 8, 29, 12);

  data_kinds_ = kind_buttons(this, units, kDataKinds, choice_.data_kind);
  plot_kinds_ = kind_buttons(this, units, kPlotKinds, choice_.plot_kind);
  // Storing on each click lets choice() report the selected kinds even when the dialog is
  // cancelled.
  connect(data_kinds_, &QButtonGroup::idClicked, this,
          [this](int letter) { choice_.data_kind = static_cast<char>(letter); });
  connect(plot_kinds_, &QButtonGroup::idClicked, this,
          [this](int letter) { choice_.plot_kind = static_cast<char>(letter); });

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  place(ok, units, 38, 104, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  place(cancel, units, 94, 104, 50, 14);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  keep_enter_and_escape(this);
}

// A typed 0 also means the last port: in a 4-port job "0" gives 4, while "7" is passed on as 7
// without a range check.
int PlotSetupDialog::read_port(const QComboBox& box) const {
  const int port = leading_integer(box.currentText().toStdString(), kPortTextLength);
  return port == 0 ? port_count_ : port;
}

// Reads the kinds from the groups again, because idClicked reports user clicks and not buttons
// checked by code.
void PlotSetupDialog::accept() {
  choice_.port_i = read_port(*port_i_box_);
  choice_.port_j = read_port(*port_j_box_);
  choice_.data_kind = static_cast<char>(data_kinds_->checkedId());
  choice_.plot_kind = static_cast<char>(plot_kinds_->checkedId());
  QDialog::accept();
}

}  // namespace tesk::views
