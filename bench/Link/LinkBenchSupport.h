#pragma once

// What the link benchmarks share: a free loopback port and an event loop run until a condition.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <cstdint>
#include <functional>

namespace brevant::linkbench {

inline std::uint16_t freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Runs the event loop until `done` holds or `seconds` passed.
inline bool spin(double seconds, const std::function<bool()>& done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > seconds * 1000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace brevant::linkbench
