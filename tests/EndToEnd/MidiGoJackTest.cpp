// The program started with a show and a learned GO note, on a private desktop and JACK server: a
// controller's notes fire GO on a cue of one lane and on one of two, each heard after its note
// and none lost. How soon after the note is measured by bench_midi_go.

#include <gtest/gtest.h>

#include "EndToEnd/MidiGoRig.h"

namespace brevant::e2e {
namespace {

// Notes at several frames of their cycle, each after a panic that left the cue standing again.
// A note not heard is excused only where the server reported trouble after it (a cycle the
// program may not have run in), and another is played.
TEST(MidiGoJackTest, EveryNoteFiresGoAfterItAndNoneIsLost)
{
    MidiGoRig rig;
    ASSERT_TRUE(rig.error().empty()) << rig.error() << '\n' << rig.terminal();
    constexpr int notesPerCue = 5;
    for (const char* cue : {"one lane", "two lanes"}) {
        SCOPED_TRACE(cue);
        int heard = 0;
        for (int attempt = 0; heard < notesPerCue && attempt < 3 * notesPerCue; ++attempt) {
            SCOPED_TRACE(attempt);
            ASSERT_TRUE(rig.standing()) << rig.terminal();
            const auto go = rig.go(static_cast<std::uint32_t>(attempt * 53) % rig.period());
            ASSERT_TRUE(go.has_value()) << "the pads could not play\n" << rig.terminal();
            if (!go->heardFrame) {
                ASSERT_TRUE(go->troubled) << "GO was not heard\n" << rig.terminal();
                continue;
            }
            ++heard;
            EXPECT_GT(*go->heardFrame, go->noteFrame) << "the note went out " << go->offset << " into its cycle";
        }
        EXPECT_EQ(heard, notesPerCue) << "too many notes went out in cycles the server reported trouble in";
        ASSERT_TRUE(rig.standing());
        ASSERT_TRUE(rig.next());
    }
    EXPECT_TRUE(rig.running()) << rig.terminal();
}

} // namespace
} // namespace brevant::e2e
