// A modal message box for errors that end the program.
//
// Implemented: SDL's simple message box on an X display (it needs no window
// of ours and no running video system), with one OK button.
// Not implemented: other buttons and icons, owner windows. Without a display
// (offscreen driver, no DISPLAY) nothing is shown and the caller's own log
// line is all that remains. SDL shows the box from a child process, which
// ends with this process and keeps none of its instance locks; the text is
// drawn in a UTF-8 locale whatever locale the environment names.
//
// Thread: main thread.
#pragma once

#include <string>

namespace Platform {

// Shows text under caption (both UTF-8) and waits until the user closes it.
// False when no box could be shown (headless, or the display refused).
bool ShowErrorMessageBox(const std::string& caption, const std::string& text);

} // namespace Platform
