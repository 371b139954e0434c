// A private D-Bus session bus for one test: its own dbus-daemon, started
// without forking away so the test can stop it, and nothing of the user's
// session is touched. Tests skip when dbus-daemon is not installed or
// cannot start.
#pragma once

#include <string>
#include <sys/types.h>

namespace TestSupport {

class SessionBus
{
public:
    // Starts the daemon and waits until it prints its address.
    SessionBus();
    // Stops the daemon.
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    bool Running() const { return m_Pid > 0; }
    // "unix:path=...,guid=..." once running: the value for DBUS_SESSION_BUS_ADDRESS.
    const std::string& Address() const { return m_Address; }
    // Why it is not running.
    const std::string& Error() const { return m_Error; }

private:
    pid_t m_Pid = -1;
    std::string m_Address;
    std::string m_Error;
};

} // namespace TestSupport
