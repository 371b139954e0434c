// A private virtual X server for one test program: Xvfb on a display number
// it picks itself (-displayfd), so parallel test programs never collide.
// Tests that need X skip when Xvfb is not installed. The server ends with
// the object, and with the test program should that die first
// (ChildProcess).
#pragma once

#include "support/ChildProcess.h"

#include <string>
#include <vector>

namespace TestSupport {

class XvfbServer
{
public:
    // One X screen per entry, each "WIDTHxHEIGHTxDEPTH"; options go to Xvfb
    // as they are ({"-extension", "GLX"}: a server without GLX). Starts the
    // server and waits until it accepts connections.
    explicit XvfbServer(std::vector<std::string> screens = {"1024x768x24"}, std::vector<std::string> options = {});
    // Stops the server.
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Ends the server as a log-out does (SIGTERM) and waits until it is gone.
    void End();

    // Whether an Xvfb program is on PATH.
    static bool Available();

    bool Running() const { return m_bRunning; }
    // ":N" once running.
    const std::string& DisplayName() const { return m_Display; }
    // Why it is not running.
    const std::string& Error() const { return m_Error; }

private:
    ChildProcess m_Process;
    bool m_bRunning = false;
    std::string m_Display;
    std::string m_Error;
};

// One server for the whole test program, for code that stays connected to
// its display until the process ends (GTK): started on first use, stopped
// after the last test by a test environment. Null when Xvfb is not
// installed; check Running() for a start that failed. Main thread.
XvfbServer* ProgramXvfbServer();

} // namespace TestSupport
