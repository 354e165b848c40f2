/*
 * Checks which processes of an application the tap follows and when it must be rebuilt, then what
 * the level meter reports as the chase settings change. The first two tests pass hand-made process
 * records to static functions, so no real tap is involved. The meter test feeds one block through
 * a memory stream and then switches the chase controller step by step, so each expectation depends
 * on the calls before it.
 */
#include <gtest/gtest.h>

#include "Audio/Timecode/Ltc/LtcAppTap.h"

namespace brevant {
namespace {

AudioProcess process(std::uint32_t id, std::string client, std::string name, bool playing)
{
    return {id, 0, std::move(client), std::move(name), playing};
}

TEST(LtcAppFollower, RebuildsWhenTappedProcessesGoOrAnotherOneOfTheApplicationPlays)
{
    struct Case {
        const char* name;
        std::set<std::uint32_t> tapped;
        std::vector<AudioProcess> running;
        bool rebuild;
    };
    // With nothing tapped, even a silent process asks for a rebuild. Once 5 is tapped, a silent 9
    // changes nothing; it takes 9 playing, or 5 missing from the list.
    const std::vector<Case> cases{
        {"nothing tapped, nothing running", {}, {}, false},
        {"nothing tapped, one running", {}, {process(5, "player", "Player", false)}, true},
        {"tapped one still there, the other silent",
         {5},
         {process(5, "p", "P", true), process(9, "p", "P", false)},
         false},
        {"another one plays", {5}, {process(5, "p", "P", true), process(9, "p", "P", true)}, true},
        {"the tapped one went", {5}, {process(9, "p", "P", false)}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LtcAppFollower::tapNeedsRebuild(c.tapped, c.running), c.rebuild);
    }
}

TEST(AudioProcess, PickerKeepsOneEntryPerApplicationPlayingFirst)
{
    const std::vector<AudioProcess> list{process(1, "zeta", "Zeta", false), process(2, "alpha", "alpha", false),
                                         process(3, "zeta", "Zeta", true), process(4, "zeta", "Zeta", false),
                                         process(5, "Beta", "Beta", false)};
    // Processes 1, 3 and 4 share a client, and the playing 3 stands for them and comes first. Then
    // alpha (2) precedes Beta (5), which a plain byte-order sort of the names would reverse.
    const auto picker = AudioProcess::pickerList(list);
    std::vector<std::uint32_t> ids;
    for (const auto& p : picker)
        ids.push_back(p.objectID);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{3, 2, 5}));
    const auto matches = AudioProcess::matching("zeta", list);
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].objectID, 1u);
    EXPECT_EQ(matches[2].objectID, 4u);
    EXPECT_TRUE(AudioProcess::matching("nobody", list).empty());
}

} // namespace
} // namespace brevant

#include "Audio/Timecode/Chase/ChaseWiring.h"
#include "Audio/Timecode/Ltc/LtcChaseInput.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

TEST(LtcMeter, ShowsTheDeviceInputsLockedChannelOnlyWhileChasingLtc)
{
    SettingsStore settings;
    ChaseController chase(settings);
    LtcChaseInput ltc(
        [](const std::optional<std::string>&) {
            return std::make_unique<MemoryInput>(AudioFormat{48000, 4});
        },
        nullptr, [] { return 0.0; }, false);
    // Channel index 2 is fixed here, so it counts as locked without any timecode being decoded;
    // the name shown counts from one, hence "ch 3".
    ASSERT_EQ(ltc.start(std::nullopt, 2, std::nullopt), std::nullopt);
    const std::vector<float> block(64, 0.5f);
    const float* planes[] = {block.data(), block.data(), block.data(), block.data()};
    static_cast<MemoryInput*>(ltc.stream())->feed(planes, 64, 1.0);

    EXPECT_EQ(ltcLockedChannel(chase, &ltc, nullptr), std::nullopt); // chase off
    EXPECT_EQ(ltcInputLevel(chase, &ltc, nullptr), 0.0f);
    chase.setEnabled(true);
    chase.setSource(ChaseController::Source::ltc);
    EXPECT_EQ(ltcLockedChannel(chase, &ltc, nullptr), 2);
    EXPECT_EQ(ltcLockedChannelName(chase, &ltc, nullptr), "ch 3");
    EXPECT_FLOAT_EQ(ltcInputLevel(chase, &ltc, nullptr), 0.5f);
    // The device input is still locked, but the app kind looks at the tap, which is null here.
    chase.setLtcInputKind(ChaseController::LtcInputKind::app);
    EXPECT_EQ(ltcLockedChannel(chase, &ltc, nullptr), std::nullopt); // no tap
}

} // namespace
} // namespace brevant
