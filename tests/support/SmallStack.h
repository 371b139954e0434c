// Runs a function on a thread with a small stack, so that a walk which
// recurses once per level of deep input crashes the test at a depth the
// test can afford to build, instead of passing on the main thread's large
// stack.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace TestSupport {

// Runs work on a new thread whose stack holds stackBytes, and waits for it.
// False when the thread could not be started.
inline bool RunOnSmallStack(std::size_t stackBytes, const std::function<void()>& work)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    auto run = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    const bool started = pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (started)
        pthread_join(thread, nullptr);
    return started;
}

} // namespace TestSupport
