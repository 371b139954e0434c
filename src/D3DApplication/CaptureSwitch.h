// The capture switch of the command line: "/TESTINGMODE=shots,first,interval"
// anywhere in the text (the first occurrence counts), three decimal numbers.
#pragma once

#include <optional>

struct CaptureSwitch
{
    unsigned shots = 0;
    unsigned firstDelay = 0;  // seconds of scene time before the first shot
    unsigned interval = 0;    // seconds between shots
};

// nullopt without the switch, and when a number does not fit (logged:
// "Capture switch ignored: ... has a number out of range"). Null reads as "".
std::optional<CaptureSwitch> ReadCaptureSwitch(const char* commandLine);
