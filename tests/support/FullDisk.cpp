// The child of RunOnFullDisk: clone() with the memory, descriptor table and
// folders shared (CLONE_VM, CLONE_FILES, CLONE_FS) but not the signal
// dispositions or the resource limits, which belong to the thread group; the
// child is a thread group of its own, so its limit and its ignored SIGXFSZ
// stay its own. CLONE_VFORK holds the calling thread until the child ends,
// so the child may use that thread's thread-local objects (errno, the
// registry's last failure) as that thread would.
#include "support/FullDisk.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace TestSupport {

namespace {

// Code under test may keep large buffers on its stack.
constexpr std::size_t kChildStackBytes = 8u << 20;

// The child's exit statuses that are not write's.
constexpr int kNoLimit = 90;
constexpr int kThrew = 91;

int RunWriteOnFullDisk(void* argument)
{
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, nullptr);
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return kNoLimit;
    limit.rlim_cur = 0;
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
        return kNoLimit;
    try {
        (*static_cast<const std::function<void()>*>(argument))();
    } catch (...) {
        // Unwinding past this frame would leave the child's stack.
        return kThrew;
    }
    return 0;
}

bool Fail(std::string* error, const std::string& reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

bool RunOnFullDisk(const std::function<void()>& write, std::string* error)
{
    void* stack = mmap(nullptr, kChildStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1,
                       0);
    if (stack == MAP_FAILED)
        return Fail(error, std::string("no stack for the full-disk child: ") + std::strerror(errno));
    const pid_t child = clone(RunWriteOnFullDisk, static_cast<char*>(stack) + kChildStackBytes,
                              CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_VFORK | SIGCHLD,
                              const_cast<std::function<void()>*>(&write));
    const int cloneError = errno;
    int status = 0;
    pid_t waited = -1;
    if (child > 0)
        while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
        }
    munmap(stack, kChildStackBytes);
    if (child <= 0)
        return Fail(error, std::string("no full-disk child: ") + std::strerror(cloneError));
    if (waited != child)
        return Fail(error, "the full-disk child was not waited for");
    if (WIFSIGNALED(status))
        return Fail(error, std::string("the write on the full disk ended by signal ") + strsignal(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(error, WIFEXITED(status) && WEXITSTATUS(status) == kThrew ? "the write on the full disk threw"
                                                                              : "the full disk could not be made");
    return true;
}

} // namespace TestSupport
