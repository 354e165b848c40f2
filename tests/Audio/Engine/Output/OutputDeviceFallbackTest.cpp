// A bus that asked for a device but plays on the silent device, because the stream could not open
// there (a sound server that came back with the device's ports not all registered yet), goes back
// to the device at its next change; a bus whose stream is still opening, or that plays on the
// silent device because that is what is in effect, is left alone. A bus whose stream fell back on
// the silent device before the device it asked for went (a dying server refused the open first)
// is told of the move once it goes.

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
    const Decision toldSilent{
        true, true, "Audio output device disconnected — switched to Built-in Output (silent).",
        OutputDeviceLogLine{Level::error,
                            "Selected output device disappeared — switching to Built-in Output (silent)"}};
    const OutputDeviceSettings stage{"stage", std::nullopt, std::nullopt};
    const OutputDeviceSettings stageOrSpare{"stage", "spare", std::nullopt};
    const OutputDeviceSettings silent{AudioDevices::silentDeviceUID, std::nullopt, std::nullopt};
    const OutputDeviceSettings systemDefault{};

    struct Case {
        const char* what;
        OutputDeviceSettings settings;
        const char* busUID; // none: the bus follows the system default
        AudioDeviceID bound;
        AudioDeviceID asked; // 0: as bound
        bool audible;
        AudioDeviceID defaultOutput;
        bool stagePresent;
        Decision expected;
    };
    const std::vector<Case> cases{
        {"fell back under the chosen device, while playing: back at once", stage, "stage", silentID, stageID, false,
         silentID, true, backOn("Stage Interface")},
        {"the stream on the chosen device is still opening: no restart", stage, "stage", stageID, 0, false, silentID,
         true, nothing},
        {"playing on the chosen device", stage, "stage", stageID, 0, true, silentID, true, nothing},
        {"the silent device chosen itself", silent, AudioDevices::silentDeviceUID, silentID, 0, false, silentID, true,
         nothing},
        {"fell back under the backup in use", stageOrSpare, "spare", silentID, spareID, false, silentID, false,
         backOn("Spare Interface")},
        {"fell back under the system default it follows", systemDefault, nullptr, silentID, stageID, false, stageID,
         true, follow},
        {"following the system default, which is the silent device", systemDefault, nullptr, silentID, 0, false,
         silentID, false, nothing},
        {"fell back under the system default it followed, which then went: told", systemDefault, nullptr, silentID,
         stageID, false, silentID, false, toldSilent},
        {"the same, told once: asked for the silent device since", systemDefault, nullptr, silentID, silentID, false,
         silentID, false, nothing},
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
        bus.askedDeviceID = c.asked != 0 ? c.asked : c.bound;
        bus.audible = c.audible;
        EXPECT_EQ(choice.deviceChange(c.settings, bus, true), c.expected) << c.what;
    }
}

} // namespace
} // namespace brevant
