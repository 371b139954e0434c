// The dialog that offers to send an error report after a crash.
//
// Implemented with GTK 3: a modal window titled "Error" with the two texts of
// the offer, the destination, and one expander per file that shows exactly
// what will be sent; the buttons "Don't send" and "Send Error Report" (the
// default). Closing the window or Escape count as "Don't send".
// Without a display (no $DISPLAY or GTK cannot start) nothing is shown and the
// answer is "Don't send", with one log line.
//
// Thread: the main thread, before any other GTK use in the process.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Platform {

struct CrashReportPreview
{
    std::string firstText;    // "This 3D screensaver has encountered a problem ..."
    std::string secondText;   // "We have created an error report ..."
    std::string destination;  // where it goes, shown to the user
    // Display name and the exact text that will be attached.
    std::vector<std::pair<std::string, std::string>> files;
};

// The dialog's results carry the button ids of the original dialog.
inline constexpr int kCrashReportSend = 202;
inline constexpr int kCrashReportDontSend = 200;

int ShowCrashReportDialog(const CrashReportPreview& preview);

// Tests: the next dialog answers itself with this GTK response once it is
// shown (a button id, or -4 for the close box); 0 turns this off.
void SetCrashReportDialogAnswerForTesting(int response);

} // namespace Platform
