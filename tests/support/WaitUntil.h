// Waiting in a test for what another process does: asks `done` every 50 ms
// until it answers true or `seconds` have passed, then once more.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace TestSupport {

inline bool WaitUntil(const std::function<bool()>& done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

} // namespace TestSupport
