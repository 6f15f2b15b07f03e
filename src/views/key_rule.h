// The rule for Enter and Escape in Tesk's windows: a key-down of either goes
// to the control that has the focus and no further, so neither key ends the
// window or presses its default button. (An edit field still sees the key; a
// push button given the key directly does nothing, as buttons answer only to
// the space bar and the mouse.)
#pragma once

class QWidget;

namespace tesk::views {

// Applies the rule to `window` and the buttons it holds now; call it after
// the controls have been created.
void keep_enter_and_escape(QWidget* window);

}  // namespace tesk::views
