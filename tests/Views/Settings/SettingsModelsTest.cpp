// The Settings window's pure parts: page lookup, the Audio page's derived values over a device
// catalogue, the chase group's texts and lists, the General page's texts and the PIN rule.
#include <gtest/gtest.h>

#include "App/Settings/AudioPageModel.h"
#include "App/Settings/ChaseGroupModel.h"
#include "App/Settings/GeneralPageText.h"
#include "App/Settings/MidiDestinationList.h"
#include "App/Settings/SettingsTab.h"
#include "App/Settings/ShowLockPin.h"
#include "Audio/Engine/Output/AudioDeviceTestSupport.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

using test::FakeAudioDevices;

// Drops the values and keeps the order, so one comparison with a QStringList checks the wording,
// the sequence and the number of entries.
QStringList labels(const SettingsOptions& options)
{
    QStringList list;
    for (const auto& option : options)
        list << option.label;
    return list;
}

// The lookup compares the whole title exactly: a different case, a trailing space or empty text
// gives no tab. Turning "no tab" into General is left to stored(), which the second half checks
// against a real settings store.
TEST(SettingsTab, TitlesAreExactAndUnknownStoredTextShowsGeneral)
{
    const struct {
        QString title;
        std::optional<SettingsTab> tab;
    } cases[] = {
        {"General", SettingsTab::general},
        {"Show", SettingsTab::show},
        {"Audio", SettingsTab::audio},
        {"Timecode", SettingsTab::timecode},
        {"Keys", SettingsTab::keys},
        {"MIDI", SettingsTab::midi},
        {"OSC", SettingsTab::osc},
        {"Remote", SettingsTab::remote},
        {"Link", SettingsTab::link},
        {"general", std::nullopt},
        {"Audio ", std::nullopt},
        {"Midi", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsTab::fromTitle(c.title), c.tab) << c.title.toStdString();

    // The order of allCases() is checked on its own because the lookup table above would pass with
    // the tabs in another order.
    QStringList order;
    for (const SettingsTab tab : SettingsTab::allCases())
        order << tab.title();
    EXPECT_EQ(order, (QStringList{"General", "Show", "Audio", "Timecode", "Keys", "MIDI", "OSC", "Remote", "Link"}));

    SettingsStore settings;
    EXPECT_EQ(SettingsTab::stored(settings), SettingsTab::general) << "first launch";
    // store() writes the text as given, without checking it against the titles. The unknown
    // "general" therefore reads back as the General tab while the stored text stays lower case.
    SettingsTab::store(settings, "general");
    EXPECT_EQ(SettingsTab::stored(settings), SettingsTab::general);
    EXPECT_EQ(settings.stringValue("settingsTab"), std::optional<std::string>("general")) << "kept until a pick";
    SettingsTab::store(settings, "Timecode");
    EXPECT_EQ(SettingsTab::stored(settings), SettingsTab::timecode);
    // A boolean under the same key is not text, so stored() has no title to look up and falls back
    // to General instead of keeping Timecode from the step before.
    settings.setBool("settingsTab", true);
    EXPECT_EQ(SettingsTab::stored(settings), SettingsTab::general) << "another kind of value";
}

// A main interface up to 96 kHz, a backup at 44.1 and 48 kHz, and the default device.
struct AudioRig {
    // The number after each name is the output channel count, and the list at the end holds the
    // rates the device offers. Desk offers 88.2 and 96 kHz and Spare does not, which is what the
    // "not on backup" marks depend on. The default is a third device, so a fallback to it can't be
    // mistaken for Desk or Spare.
    AudioRig()
    {
        catalogue.add({1, "desk", "Desk", 8, 0, 48000, {44100, 48000, 88200, 96000}});
        catalogue.add({2, "spare", "Spare", 2, 0, 48000, {44100, 48000}});
        catalogue.add({3, "brevant.silent", "Built-in Output (silent)", 2, 0, 44100, {44100}});
        catalogue.setDefault(3);
    }
    // Builds a new model from the present inputs, so a test changes `in` and calls this again to
    // see the derived values follow.
    AudioPageModel model() const { return AudioPageModel(catalogue, in); }
    // Takes a snapshot of the output devices into the inputs. Devices added to the catalogue later
    // are missing from `in.devices` until this runs again, so a test calls it before it looks at
    // the pickers.
    AudioPageInputs listing()
    {
        in.devices = catalogue.devices(AudioScope::output);
        return in;
    }

    FakeAudioDevices catalogue;
    AudioPageInputs in;
};

TEST(AudioPageModel, DevicePickersKeepStoredDevicesAndNeverOfferTheMainAsBackup)
{
    {
        // With no devices at all the pickers still have their fixed first entry, no rates are
        // offered, and the LTC channel count falls back to 2.
        FakeAudioDevices none;
        const AudioPageModel empty(none, {});
        EXPECT_EQ(labels(empty.deviceOptions()), QStringList{"System Default"});
        EXPECT_EQ(labels(empty.backupOptions()), QStringList{"None"});
        EXPECT_FALSE(empty.backupEnabled());
        EXPECT_EQ(empty.playingDeviceID(), std::nullopt);
        EXPECT_TRUE(empty.offeredRates().empty());
        EXPECT_EQ(empty.deviceDefaultRateLabel(), "Device Default");
        EXPECT_EQ(empty.ltcDeviceChannelCount(), 2) << "no default device";
    }
    AudioRig rig;
    rig.listing();
    // A stored UID that no device has gets an extra last entry. Its value is the UID itself, so
    // showing the picker does not lose the operator's choice.
    rig.in.outputDeviceUID = "gone";
    auto model = rig.model();
    EXPECT_EQ(labels(model.deviceOptions()),
              (QStringList{"System Default", "Desk", "Spare", "Built-in Output (silent)", "Not Connected"}));
    EXPECT_EQ(model.deviceOptions().back().value, QVariant(QString("gone")));
    // A backup needs a chosen main device, not a connected one: "gone" is enough to enable the
    // picker. As "gone" matches no listed device, nothing is left out of the backup list.
    EXPECT_TRUE(model.backupEnabled());
    EXPECT_EQ(labels(model.backupOptions()), (QStringList{"None", "Desk", "Spare", "Built-in Output (silent)"}));

    // No UID stands for System Default. That alone disables the backup, even with "spare" still
    // stored as one.
    rig.in.outputDeviceUID = std::nullopt;
    rig.in.backupOutputDeviceUID = "spare";
    EXPECT_FALSE(rig.model().backupEnabled()) << "System Default chosen";

    // The main device set to the stored backup: neither it nor "Not Connected" is offered.
    rig.in.outputDeviceUID = "spare";
    EXPECT_EQ(labels(rig.model().backupOptions()), (QStringList{"None", "Desk", "Built-in Output (silent)"}));
    // This stored backup is neither listed nor equal to the main device, so here the "Not
    // Connected" entry does appear.
    rig.in.backupOutputDeviceUID = "unplugged";
    EXPECT_EQ(labels(rig.model().backupOptions()).back(), "Not Connected");
}

TEST(AudioPageModel, RatesFollowThePlayingDeviceAndMarkWhatTheBackupLacks)
{
    AudioRig rig;
    rig.listing();
    rig.in.outputDeviceUID = "desk";
    // The chosen UID and the effective one are separate inputs. The playing device, and with it
    // the list of rates, comes from the effective one.
    rig.in.effectiveOutputDeviceUID = "desk";
    EXPECT_EQ(rig.model().playingDeviceID(), std::optional<AudioDeviceID>(1));
    EXPECT_EQ(labels(rig.model().rateOptions()),
              (QStringList{"Device Default (48 kHz)", "44.1 kHz", "48 kHz", "88.2 kHz", "96 kHz"}));

    rig.in.backupOutputDeviceUID = "spare";
    // Spare offers 44.1 and 48 kHz, so of Desk's four rates 88.2 and 96 kHz are marked. They stay
    // in the list and can still be chosen.
    EXPECT_EQ(labels(rig.model().rateOptions()), (QStringList{"Device Default (48 kHz)", "44.1 kHz", "48 kHz",
                                                              "88.2 kHz (not on backup)", "96 kHz (not on backup)"}));
    // The marks alone raise no warning. It takes a chosen rate that the backup lacks, such as the
    // 96000 set next.
    EXPECT_FALSE(rig.model().rateCaptionWarns());
    rig.in.outputSampleRate = 96000;
    EXPECT_EQ(rig.model().rateOptions().front().label, "Device Default") << "a rate is chosen";
    EXPECT_TRUE(rig.model().rateCaptionWarns());
    EXPECT_EQ(rig.model().rateCaption(),
              "The backup device can't run at this rate — after a failover it stays at its own.");

    // Playing on the backup: its own rates, nothing lacking, the warning caption under Backup.
    rig.in.effectiveOutputDeviceUID = "spare";
    rig.in.playsOnBackup = true;
    // Clearing the rate brings the "(48 kHz)" back into the first label, this time taken from
    // Spare, the device now playing.
    rig.in.outputSampleRate = std::nullopt;
    EXPECT_EQ(labels(rig.model().rateOptions()), (QStringList{"Device Default (48 kHz)", "44.1 kHz", "48 kHz"}));
    EXPECT_TRUE(rig.model().backupCaptionWarns());
    EXPECT_TRUE(rig.model().backupCaption().startsWith("Playing on the backup now."));

    // A stored rate the device does not offer stays, marked.
    rig.in.effectiveOutputDeviceUID = "desk";
    rig.in.playsOnBackup = false;
    rig.in.backupOutputDeviceUID = std::nullopt;
    // Desk stops at 96 kHz, so 192 kHz is appended after the offered rates with the number as its
    // value, and the picker can still show what is stored.
    rig.in.outputSampleRate = 192000;
    const auto options = rig.model().rateOptions();
    EXPECT_EQ(options.back().label, "192 kHz (not supported)");
    EXPECT_EQ(options.back().value, QVariant(192000.0));

    // Nothing connected by that UID: the system default plays.
    rig.in.effectiveOutputDeviceUID = "gone";
    EXPECT_EQ(rig.model().playingDeviceID(), std::optional<AudioDeviceID>(3));
}

TEST(AudioPageModel, LtcChannelCountFollowsTheLtcOrPlayingDeviceElseTheDefault)
{
    AudioRig rig;
    rig.listing();
    // With no LTC device set, the count comes from the playing device: Desk, with 8 channels.
    rig.in.effectiveOutputDeviceUID = "desk";
    EXPECT_EQ(rig.model().ltcDeviceChannelCount(), 8);
    rig.in.ltcDeviceUID = "spare";
    EXPECT_EQ(rig.model().ltcDeviceChannelCount(), 2);
    // An LTC UID that matches nothing does not fall back to the playing device. The new default
    // has 16 channels so that the result differs from Desk's 8 and Spare's 2.
    rig.in.ltcDeviceUID = "unlisted";
    rig.catalogue.add({4, "wide", "Wide", 16});
    rig.catalogue.setDefault(4);
    EXPECT_EQ(rig.model().ltcDeviceChannelCount(), 16) << "the system default's count";
}

TEST(ChaseGroupModel, TimecodeAndLevelTexts)
{
    // 3661.5 seconds is 01:01:01 and a half; half a second at 25 fps is 12.5 frames, cut to frame
    // 12.
    const TimecodeReading reading{3600 + 61.5, TimecodeRate::fps25, false};
    const struct {
        double age;
        // A reading counts as current while it is less than one second old. At exactly 1.0 the
        // text already turns to dashes.
        QString text;
    } ages[] = {{0.0, "01:01:01:12"}, {0.99, "01:01:01:12"}, {1.0, "--:--:--:--"}, {5, "--:--:--:--"}};
    for (const auto& c : ages)
        EXPECT_EQ(ChaseGroupModel::timecodeText(reading, 100, 100 + c.age), c.text) << c.age;
    EXPECT_EQ(ChaseGroupModel::timecodeText(std::nullopt, 100, 100), "--:--:--:--");
    // Ten seconds at 29.97 fps is about 299.7 frames. Frame 299 is 9 seconds and 29 frames, hence
    // 09;29 and not 10;00; the semicolon marks drop-frame.
    const TimecodeReading dropFrame{10, TimecodeRate::fps2997df, false};
    EXPECT_EQ(ChaseGroupModel::timecodeText(dropFrame, 0, 0.5), "00:00:09;29");

    // The level is 20 times the base-10 logarithm of the input: 1.0 gives 0 dB and 0.07 gives
    // about -23.1, shown as -23. 0.0001 would be -80 dB and already reads as silent, as does zero,
    // which has no logarithm.
    EXPECT_EQ(ChaseGroupModel::levelText(1.0f, std::nullopt), "in 0 dB");
    EXPECT_EQ(ChaseGroupModel::levelText(0.0001f, std::nullopt), "in silent");
    EXPECT_EQ(ChaseGroupModel::levelText(0.0f, std::nullopt), "in silent");
    EXPECT_EQ(ChaseGroupModel::levelText(0.07f, std::string("ch 2")), "in -23 dB · ch 2");
}

TEST(ChaseGroupModel, OptionListsKeepWhatIsStoredButMissing)
{
    using namespace ChaseGroupModel;
    EXPECT_EQ(labels(midiSourceOptions({"A", "B"}, std::string("Gone"))),
              (QStringList{"None", "A", "B", "Gone (not connected)"}));
    // A stored source that is connected appears once, under its plain name, with no second "(not
    // connected)" entry.
    EXPECT_EQ(labels(midiSourceOptions({"A", "Gone"}, std::string("Gone"))), (QStringList{"None", "A", "Gone"}));

    const std::vector<AudioDevice> inputs{{7, "mono", "Mono In", 1}, {8, "quad", "Quad In", 4}};
    const struct {
        std::vector<AudioDevice> devices;
        // The list has one entry more than the device has channels: mono gives 2 and quad gives 5.
        // With no inputs two channels are assumed, hence 3 entries. An unknown UID among listed
        // inputs gives 2 entries, as many as the first input does.
        std::optional<std::string> uid;
        int options;
    } channels[] = {{{}, std::nullopt, 3}, {{}, "gone", 3}, {inputs, "mono", 2}, {inputs, "quad", 5}, {inputs, "x", 2}};
    for (const auto& c : channels)
        EXPECT_EQ(deviceChannelOptions(deviceChannelCount(c.devices, c.uid)).size(),
                  static_cast<std::size_t>(c.options));
    // The stored channel counts from zero and the label from one, so 5 reads "Channel 6". It is
    // added because only channels 0 and 1 have names here.
    EXPECT_EQ(labels(appChannelOptions({"player 1", "player 2"}, 5)),
              (QStringList{"Auto", "player 1", "player 2", "Channel 6"}));
    // A stored -1 adds no channel entry, so with no names a single entry is left.
    EXPECT_EQ(appChannelOptions({}, -1).size(), 1u);

    const std::vector<AudioProcess> apps{{1, 0, std::string("mpv"), "Video Player", true},
                                         {2, 0, std::string("ardour"), "Ardour", false}};
    EXPECT_EQ(labels(appOptions(apps, std::nullopt, std::nullopt)),
              (QStringList{"None", "Video Player", "Ardour (silent)"}));
    // A stored application that is not running is labelled with its stored name, or with its key
    // when no name was stored.
    EXPECT_EQ(labels(appOptions(apps, std::string("reaper"), std::string("Reaper"))).back(), "Reaper (not running)");
    EXPECT_EQ(labels(appOptions(apps, std::string("reaper"), std::nullopt)).back(), "reaper (not running)");

    // Choosing an application stores its name; choosing none keeps the stored name.
    EXPECT_EQ(appNameForSelection(apps, std::string("ardour")), std::optional<std::string>("Ardour"));
    EXPECT_EQ(appNameForSelection(apps, std::nullopt), std::nullopt);
    // An application missing from the list also yields no name, so the caller can treat it like
    // None and leave the stored name alone.
    EXPECT_EQ(appNameForSelection(apps, std::string("reaper")), std::nullopt);
}

// Connected destinations come first, in the order given, and selected names that match none of
// them follow in sorted order. The flags of a line say whether it is selected and whether it is
// connected.
TEST(MidiDestinationList, UnlistedSelectionsFollowInCharacterOrder)
{
    EXPECT_TRUE(MidiDestinationList::lines({}, {}).empty());
    using Line = MidiDestinationList::Line;
    EXPECT_EQ(MidiDestinationList::lines({}, {"B", "A"}), (std::vector<Line>{{"A", true, false}, {"B", true, false}}));
    // Selection goes by name, so two destinations both called "Synth" are both selected although
    // their ids differ. "a" matches neither name and ends up as an unconnected line.
    EXPECT_EQ(
        MidiDestinationList::lines({{5, "Synth"}, {6, "Synth"}, {7, "Drums"}}, {"Synth", "a"}),
        (std::vector<Line>{{"Synth", true, true}, {"Synth", true, true}, {"Drums", false, true}, {"a", true, false}}));
}

TEST(GeneralPageText, CountsAndNotices)
{
    EXPECT_EQ(GeneralPageText::usageText(0, 0), "None");
    // Sizes use decimal units: 512000 bytes is 512 KB and 1200000 is 1.2 MB. A whole number drops
    // its decimals, so 3000000 further down is 3 MB.
    EXPECT_EQ(GeneralPageText::usageText(1, 512000), "1 file · 512 KB");
    EXPECT_EQ(GeneralPageText::usageText(3, 1200000), "3 files · 1.2 MB");
    EXPECT_EQ(GeneralPageText::reportCountText(0), "None");
    EXPECT_EQ(GeneralPageText::reportCountText(1), "1 report");
    EXPECT_EQ(GeneralPageText::reportCountText(4), "4 reports");
    EXPECT_EQ(GeneralPageText::removalNotice(0, 0), "No unused rendered audio.");
    EXPECT_EQ(GeneralPageText::removalNotice(1, 512000), "Removed 1 rendered file (512 KB).");
    EXPECT_EQ(GeneralPageText::removalNotice(2, 3000000), "Removed 2 rendered files (3 MB).");
    EXPECT_TRUE(GeneralPageText::crashHelp("Brevant Beta").startsWith("When Brevant Beta quits unexpectedly"));
    // Both texts must suit platforms other than the Mac, so neither may mention it or its Privacy
    // settings.
    for (const QString& text : {GeneralPageText::crashCaption(), GeneralPageText::crashHelp("Brevant")})
        EXPECT_FALSE(text.contains("Mac") || text.contains("Privacy")) << text.toStdString();
}

// apply() returns two optional values: the text the field must be changed to, and the finished
// PIN. An absent replacement leaves the field alone, while an empty one clears it.
TEST(ShowLockPin, OnlyAsciiDigitsCountAndOnlyFourAreKept)
{
    using Outcome = ShowLockPin::Outcome;
    // "12345" gives the replacement "1234" but no PIN yet; the PIN comes when the replacement is
    // applied in turn. Arabic-Indic and full-width digits are digits in Unicode but are dropped
    // like letters, and each lock emoji goes as a whole although it takes two UTF-16 units.
    const struct {
        QString typed;
        Outcome outcome;
    } cases[] = {
        {"1234", {std::nullopt, "1234"}},
        {"12345", {QString("1234"), std::nullopt}},
        {"12a4", {QString("124"), std::nullopt}},
        {"124", {std::nullopt, std::nullopt}},
        {"1 2 3 4", {QString("1234"), std::nullopt}},
        {"", {std::nullopt, std::nullopt}},
        {QString::fromUtf8("½"), {QString(""), std::nullopt}},
        {QString::fromUtf8("Ⅻ"), {QString(""), std::nullopt}},
        {QString::fromUtf8("١٢٣٤"), {QString(""), std::nullopt}},
        {QString::fromUtf8("１２３４"), {QString(""), std::nullopt}},
        {QString::fromUtf8("🔒12🔒34"), {QString("1234"), std::nullopt}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ShowLockPin::apply(c.typed), c.outcome) << c.typed.toStdString();
        // The replacement text, typed again, settles.
        if (c.outcome.replaceWith) {
            // A field that sets the replacement may run the rule again on its own change. The
            // second pass must ask for nothing more, or the two would keep triggering each other.
            EXPECT_FALSE(ShowLockPin::apply(*c.outcome.replaceWith).replaceWith) << c.typed.toStdString();
        }
    }
}

} // namespace
} // namespace brevant
