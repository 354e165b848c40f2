// A program that plays on a PipeWire sink at a rate it forces on the graph, and then waits to be
// killed: the crash-recovery test of the forced rate kills it while it holds the rate.
//
// Arguments: the sink's name, the rate. Exits 1 when the sink does not appear or the rate does
// not take.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <unistd.h>

#include "Platform/Audio/Devices/AudioDevices.h"

int main(int argc, char** argv)
{
    using namespace brevant;
    if (argc != 3)
        return 2;
    const std::string sink = argv[1];
    const double rate = std::atof(argv[2]);
    AudioDevices devices;
    std::optional<AudioDeviceID> id;
    for (int look = 0; look < 6000 && !id; ++look) {
        id = devices.deviceIDForUID(sink);
        if (!id)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!id)
        return 1;
    const auto stream = devices.openOutput(*id, 2);
    if (!devices.setNominalSampleRate(*id, rate, 60.0))
        return 1;
    std::puts("forced");
    std::fflush(stdout);
    for (;;)
        pause();
}
