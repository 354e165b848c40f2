#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "App/ShowControl/OscCommandInbox.h"
#include "App/ShowControl/OscMessage.h"

namespace brevant {

class SerialQueue;

// A line per received command, for measuring the input from outside: what became of it, when
// (the real-time clock, nanoseconds), how long after its arrival that was and its turn came
// (nanoseconds), its address and its last integer argument (-1 without one):
//   acted 1718000000123456789 1234567 1200000 /brevant/go 42
// Lines are collected and appended to the file on a queue of its own, so the main thread never
// waits for the disk. Only made when the environment names a file (BREVANT_OSC_TRACE).
class OSCCommandTrace {
public:
    static constexpr const char* environmentName = "BREVANT_OSC_TRACE";
    // The trace the environment asks for, else none.
    static std::unique_ptr<OSCCommandTrace> fromEnvironment();

    explicit OSCCommandTrace(std::filesystem::path file);
    ~OSCCommandTrace();
    OSCCommandTrace(const OSCCommandTrace&) = delete;
    OSCCommandTrace& operator=(const OSCCommandTrace&) = delete;

    // `sinceArrival`: seconds from its arrival to now; `toTurn`: to the start of its turn.
    void note(const OSCMessage& message, double sinceArrival, double toTurn, OSCCommandFate fate);
    // Hands what is collected to the writer.
    void flush();

private:
    std::filesystem::path file_;
    std::string pending_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace brevant
