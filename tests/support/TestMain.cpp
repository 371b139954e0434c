// Entry point of every test program.
#include "Platform/HeapPages.h"

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Some programs' tests get the heap on large pages from ctest, set up as
    // the shipped program's restart leaves it, mark included. As there, the
    // environment goes back to what it was, so that the programs a test starts
    // do not inherit the setting. Never a restart of its own here: in a small
    // test the large pages cost more than they save.
    if (std::getenv("BRINDLECOURT_TUNABLES_BEFORE"))
        Platform::RestartWithHugePageHeap(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
