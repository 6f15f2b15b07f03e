// Tesk's pictures and icons, built into the program from resources/tesk.qrc.
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace tesk::views {

// Registers the built-in resources; safe to call more than once.
void load_artwork();

// A picture button's bitmap by its resource name ("SetupU", "RunD", ...).
QPixmap picture(const QString& name);

// The window icon (32 x 32 and 16 x 16) and the About box's icon.
QIcon window_icon();
QPixmap about_icon();

}  // namespace tesk::views
