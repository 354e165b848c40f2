#pragma once

#include <chrono>
#include <thread>

namespace brevant::test {

// Waits for a condition that another thread (JACK's, the server's) brings about; false when it
// never comes. Generous: a starved machine is only slow.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace brevant::test
