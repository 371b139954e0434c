// Waiting for the sound threads in tests: the helper threads, the media player
// and the stream feeder answer in their own time, so a test looks again until
// the condition holds or a generous bound runs out.
#pragma once

#include <chrono>
#include <thread>

namespace SoundTest {

// True once condition() holds; false after 20 s without it.
template <class Condition>
bool WaitFor(Condition condition)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace SoundTest
