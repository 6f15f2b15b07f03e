/*
 * Lays the box out in dialog units, so that it scales with the dialog's font, and closes it
 * through accept() when OK is clicked.
 */
#include "views/about_dialog.h"

#include <QLabel>
#include <QPushButton>

#include "views/artwork.h"
#include "views/dialog_units.h"

namespace tesk::views {

AboutDialog::AboutDialog(QWidget* parent) : QDialog(parent) {
  setObjectName("AboutDialog");
  setWindowTitle("About Tesk");
  const DialogUnits units(font());
  setFixedSize(units.size(235, 55));
  auto* icon = new QLabel(this);
  icon->setPixmap(about_icon());
  // Only the position follows the font; the icon keeps 32 x 32 pixels.
  icon->setGeometry(QRect(units.x(11), units.y(17), 32, 32));
  auto* name = new QLabel("Tesk Version 3.0", this);
  place(name, units, 40, 10, 119, 8);
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  place(ok, units, 178, 7, 50, 14);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace tesk::views
