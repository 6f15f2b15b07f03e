// The options dialog of Setup: the method of constructing the macromodel
// (Manual, Automatic or Global) and the ports that take part (all, or a typed
// list).
#pragma once

#include <QDialog>

#include "app/job_ui.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;

namespace tesk::views {

class OptionsDialog : public QDialog {
 public:
  // Opens with "All Ports" and the given method ('A', 'M' or 'G'; any other
  // letter selects 'G', the default) selected.
  OptionsDialog(int port_total, char method, QWidget* parent);

  // The answer once the dialog has closed: with OK the ports chosen (all of
  // them, or the typed list as parse_port_list reads it), otherwise no list;
  // the method and the "Enforce passivity" box are as last set either way.
  OptionsChoice choice() const;

  // The Global method's target error and largest order the dialog opens with
  // (the job's); the answer carries them as typed (a field that holds no
  // positive number keeps the job's).
  void set_global_settings(double target_error, int max_order);

  void accept() override;

 private:
  void choose_ports(char port_choice);

  int port_total_;
  char port_choice_ = 'A';  // 'A' all ports, 'S' selected ports
  char method_;
  bool accepted_ = false;
  IntVector selected_;
  QButtonGroup* methods_;
  QButtonGroup* port_choices_;
  QLineEdit* ports_edit_;
  QCheckBox* enforce_passivity_;
  QCheckBox* fit_in_s_;
  QLineEdit* target_error_edit_;
  QLineEdit* max_order_edit_;
};

}  // namespace tesk::views
