// The About box: the program's icon, its name and version, and OK.
#pragma once

#include <QDialog>

namespace tesk::views {

class AboutDialog : public QDialog {
 public:
  explicit AboutDialog(QWidget* parent);
};

}  // namespace tesk::views
