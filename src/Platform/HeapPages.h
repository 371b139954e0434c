// Large pages for the C library's heap. Loading the scene fills a few hundred
// MiB of fresh memory (decoded images, mip chains, the renderer's copies of
// textures); with ordinary 4 KiB pages the page faults alone were a third of
// the load's CPU time. The C library asks the kernel for 2 MiB pages only
// when told so at start-up (a tunable read before main), so the program
// starts itself once more with it set, when the kernel gives large pages to
// those who ask and nobody chose otherwise. Main thread, first thing in main.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace Platform {

// The GLIBC_TUNABLES value to start again with, given the present value (null
// when unset) and the kernel's transparent huge page mode (the text of
// /sys/kernel/mm/transparent_hugepage/enabled, the chosen mode in brackets);
// nullopt when nothing is to change: the mode is not "madvise" (with
// "always" every heap gets them anyway, with "never" none does), or the
// heap's page choice is already set.
std::optional<std::string> HugePageHeapTunables(const char* current, std::string_view kernelMode);

// Starts the program again (same process, same arguments) with the heap on
// large pages when HugePageHeapTunables says so; returns when it does not or
// cannot. In the new start, the environment is put back as it was before, so
// programs started later do not inherit the setting.
void RestartWithHugePageHeap(char** argv);

// Ends large pages for whatever the process maps from now on (what it has
// keeps them), once the load is done: the frames allocate and free the
// renderer's working buffers over and over, and a fresh 2 MiB page costs more
// to clear than the few 4 KiB pages such a buffer touches. Children started
// later inherit this.
void EndHugePageHeap();

} // namespace Platform
