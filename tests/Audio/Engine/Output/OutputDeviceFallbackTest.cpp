// A bus that asked for a device but plays on the silent device, because the stream could not open
// there (a sound server that came back with the device's ports not all registered yet), goes back
// to the device at its next change; a bus whose stream is still opening, or that plays on the
// silent device because that is what is in effect, is left alone.

#include <gtest/gtest.h>

#include "Audio/Engine/Output/OutputDeviceChoice.h"
#include "AudioDeviceTestSupport.h"
#include "Platform/Audio/Devices/AudioDevices.h"

namespace brevant {
namespace {

using test::FakeAudioDevices;
using Decision = OutputDeviceChoice::DeviceChangeDecision;
using Level = OutputDeviceLogLine::Level;

constexpr AudioDeviceID stageID = 10;
constexpr AudioDeviceID spareID = 20;
constexpr AudioDeviceID silentID = 30;

TEST(OutputFallback, ABusLeftOnTheSilentDeviceUnderItsDeviceGoesBackAtTheNextChange)
{
    FakeAudioDevices devices;
    devices.add({spareID, "spare", "Spare Interface", 2});
    devices.add({silentID, AudioDevices::silentDeviceUID, AudioDevices::silentDeviceName, 2});
    const OutputDeviceChoice choice{devices};

    const Decision nothing{true, false, std::nullopt, std::nullopt};
    const auto backOn = [](const std::string& name) {
        return Decision{false, true, "Audio output back on " + name + ".",
                        OutputDeviceLogLine{Level::info, "Selected output device reconnected — switching back"}};
    };
    const Decision follow{true, true, std::nullopt,
                          OutputDeviceLogLine{Level::info, "System default output changed — following it"}};
    const OutputDeviceSettings stage{"stage", std::nullopt, std::nullopt};
    const OutputDeviceSettings stageOrSpare{"stage", "spare", std::nullopt};
    const OutputDeviceSettings silent{AudioDevices::silentDeviceUID, std::nullopt, std::nullopt};
    const OutputDeviceSettings systemDefault{};

    struct Case {
        const char* what;
        OutputDeviceSettings settings;
        const char* busUID; // none: the bus follows the system default
        AudioDeviceID bound;
        bool audible;
        AudioDeviceID defaultOutput;
        bool stagePresent;
        Decision expected;
    };
    const std::vector<Case> cases{
        {"fell back under the chosen device, while playing: back at once", stage, "stage", silentID, false, silentID,
         true, backOn("Stage Interface")},
        {"the stream on the chosen device is still opening: no restart", stage, "stage", stageID, false, silentID, true,
         nothing},
        {"playing on the chosen device", stage, "stage", stageID, true, silentID, true, nothing},
        {"the silent device chosen itself", silent, AudioDevices::silentDeviceUID, silentID, false, silentID, true,
         nothing},
        {"fell back under the backup in use", stageOrSpare, "spare", silentID, false, silentID, false,
         backOn("Spare Interface")},
        {"fell back under the system default it follows", systemDefault, nullptr, silentID, false, stageID, true,
         follow},
        {"following the system default, which is the silent device", systemDefault, nullptr, silentID, false, silentID,
         false, nothing},
    };
    for (const auto& c : cases) {
        devices.remove("stage");
        if (c.stagePresent) {
            devices.add({stageID, "stage", "Stage Interface", 8});
        }
        devices.setDefault(c.defaultOutput);
        OutputDeviceChoice::BusState bus;
        if (c.busUID != nullptr) {
            bus.deviceUID = c.busUID;
        }
        bus.appliedDeviceID = c.bound;
        bus.audible = c.audible;
        EXPECT_EQ(choice.deviceChange(c.settings, bus, true), c.expected) << c.what;
    }
}

} // namespace
} // namespace brevant
