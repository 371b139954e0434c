// Entry point of every test program.
#include "Platform/HeapPages.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // The heap on large pages, as the shipped program starts. Under ctest the
    // setting comes with the environment and this only puts the environment
    // back, so the programs a test starts do not inherit it.
    Platform::RestartWithHugePageHeap(argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
