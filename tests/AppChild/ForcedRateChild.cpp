// A program that plays on a PipeWire sink at a rate it forces on the graph, and then waits to be
// killed: the crash-recovery test of the forced rate kills it while it holds the rate.
//
// Arguments: the sink's name, the rate. Prints "asked" once the rate is asked for (the test
// watches the daemon for it to take); exits 1 when the sink does not appear.
#include <algorithm>
#include <chrono>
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
    // Listed, and offering the rate once the graph's allowed rates were read.
    const auto offered = [&](AudioDeviceID id) {
        const auto rates = devices.availableSampleRates(id);
        return std::find(rates.begin(), rates.end(), rate) != rates.end();
    };
    std::optional<AudioDeviceID> id;
    for (int look = 0; look < 6000 && !(id && offered(*id)); ++look) {
        id = devices.deviceIDForUID(sink);
        if (!(id && offered(*id)))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!id || !offered(*id))
        return 1;
    const auto stream = devices.openOutput(*id, 2);
    devices.requestNominalSampleRate(*id, rate);
    std::puts("asked");
    std::fflush(stdout);
    for (;;)
        pause();
}
