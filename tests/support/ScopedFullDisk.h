// Makes this process's writes to regular files fail for one scope, as on a
// full disk: files can still be created, opened and renamed, but not one byte
// reaches them ("File too large"). The file size limit does it, which binds
// root too, where a read-only folder would not stop a write. Pipes and
// terminals are not limited; the signal the limit raises is ignored meanwhile.
#pragma once

#include <csignal>
#include <sys/resource.h>

namespace TestSupport {

class ScopedFullDisk
{
public:
    ScopedFullDisk()
    {
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (getrlimit(RLIMIT_FSIZE, &m_OldLimit) != 0)
            return;
        rlimit none = m_OldLimit;
        none.rlim_cur = 0;
        m_Active = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~ScopedFullDisk() { Lift(); }
    ScopedFullDisk(const ScopedFullDisk&) = delete;
    ScopedFullDisk& operator=(const ScopedFullDisk&) = delete;

    // False when the limit could not be set: the test cannot make its failure.
    bool Active() const { return m_Active; }

    // Frees the disk before the scope ends (the user has made room).
    void Lift()
    {
        if (m_Active)
            setrlimit(RLIMIT_FSIZE, &m_OldLimit);
        m_Active = false;
        if (m_OldHandler != SIG_ERR)
            std::signal(SIGXFSZ, m_OldHandler);
        m_OldHandler = SIG_ERR;
    }

private:
    rlimit m_OldLimit{};
    void (*m_OldHandler)(int) = SIG_ERR;
    bool m_Active = false;
};

} // namespace TestSupport
