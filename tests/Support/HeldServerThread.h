#pragma once

#include <future>

#include "Platform/Audio/Devices/ServerCalls.h"

namespace brevant::test {

// Keeps the server's thread busy until released, as a server that has not answered yet: every
// stream asked for meanwhile stays pending, and every call posted after it waits its turn.
class HeldServerThread {
public:
    HeldServerThread()
    {
        devices::serverCalls().post([held = released_.get_future().share()] { held.wait(); });
    }
    ~HeldServerThread() { release(); }
    HeldServerThread(const HeldServerThread&) = delete;
    HeldServerThread& operator=(const HeldServerThread&) = delete;

    void release()
    {
        if (!done_) {
            done_ = true;
            released_.set_value();
        }
    }

private:
    std::promise<void> released_;
    bool done_ = false;
};

} // namespace brevant::test
