/*
 * Checks the strip stack's geometry as plain numbers, without creating a widget. inputsWith turns
 * a bit mask and three flags into layout inputs, and StripStackLayout answers with a content kind,
 * a least height and a set of frames. The tests compare these with sums worked out from the strip
 * heights, so a changed strip height or overlap shows up here first.
 */
#include <gtest/gtest.h>

#include "Views/PlaybackSection/StripStackLayout.h"

using namespace brevant;

namespace {

// From the lowest bit up: sections, loops, notes, MIDI, OSC. So 31 turns everything on, 3 leaves
// the upper strips, and 0 leaves the ruler and waveform.
StripStackInputs inputsWith(int mask, bool lanes = false, bool expanded = false, bool edit = true)
{
    StripStackInputs in;
    in.hasCue = true;
    in.cueHasLanes = lanes;
    in.multitrackExpanded = expanded;
    in.showSections = mask & 1;
    in.showLoops = mask & 2;
    in.showNotes = mask & 4;
    in.showMidi = mask & 8;
    in.showOSC = mask & 16;
    in.editMode = edit;
    return in;
}

} // namespace

// Every combination of the five strip switches: the least height, and the frames at exactly that
// height meet it with the waveform at its own minimum and the overlaps in place.
TEST(StripStackLayout, EveryToggleCombinationAtItsMinimumHeight)
{
    for (int mask = 0; mask < 32; ++mask) {
        SCOPED_TRACE(mask);
        const StripStackInputs in = inputsWith(mask);
        // The ruler is always there, hence the 1. Mask 5, sections and notes, gives 40 above and
        // 16 below, so a minimum of 210.
        const double above = 20.0 * (1 + (mask & 1 ? 1 : 0) + (mask & 2 ? 1 : 0));
        const double below = 16.0 * ((mask & 4 ? 1 : 0) + (mask & 8 ? 1 : 0) + (mask & 16 ? 1 : 0));
        const double minimum = StripStackLayout::minimumHeight(in);
        EXPECT_DOUBLE_EQ(minimum, above + below + 154);
        EXPECT_GE(minimum, 174);
        EXPECT_LE(minimum, 262);

        // The least height includes the title row, while the frames start below it. With mask 0
        // the waveform runs from 8 to 130, and the title row makes up the other 44 of the 174.
        const double stackHeight = minimum - StripStackLayout::titleRow;
        const auto f = StripStackLayout::frames(in, 800, stackHeight);
        ASSERT_TRUE(f.waveform && f.ruler && f.playhead);
        // The strip that touches the waveform. Sections lie further up, so they don't come into
        // it.
        const QRectF upper = f.loops ? *f.loops : *f.ruler;
        EXPECT_DOUBLE_EQ(f.waveform->top(), upper.bottom() - 12) << "top margin over the strip above";
        EXPECT_EQ(f.bottomMargin, below > 0);
        // Over a lower strip the waveform is 134 high, and 12 of that is overlap. Taking it off
        // leaves the same 122 with or without lower strips.
        const double ownHeight = f.waveform->height() - (f.bottomMargin ? 12 : 0);
        EXPECT_DOUBLE_EQ(ownHeight, 122);
        // The lower strips stack in this order, so the first one present is the one the waveform
        // overlaps.
        const std::optional<QRectF> firstLower = f.notes ? f.notes : f.midi ? f.midi : f.osc;
        if (firstLower) {
            EXPECT_DOUBLE_EQ(firstLower->top(), f.waveform->bottom() - 12) << "bottom margin over the lower group";
            EXPECT_DOUBLE_EQ(firstLower->top() + below, stackHeight);
        } else {
            EXPECT_DOUBLE_EQ(f.waveform->bottom(), stackHeight);
        }
        // The playhead starts at the loop strip, or at the ruler's lower edge.
        EXPECT_DOUBLE_EQ(f.playhead->top() + f.playheadTopInset, upper.top() + (f.loops ? 0 : 20));
        EXPECT_DOUBLE_EQ(f.playhead->bottom(), stackHeight);
    }
    EXPECT_DOUBLE_EQ(StripStackLayout::minimumHeight(inputsWith(0)), 174);
    EXPECT_DOUBLE_EQ(StripStackLayout::minimumHeight(inputsWith(31)), 262);
}

TEST(StripStackLayout, ContentsWithoutStrips)
{
    struct Case {
        bool hasCue, playlist;
        StripStackContent content;
    };
    for (const auto& c :
         {Case{false, false, StripStackContent::empty}, Case{true, true, StripStackContent::playlistEditor}}) {
        StripStackInputs in = inputsWith(31);
        in.hasCue = c.hasCue;
        in.isPlaylist = c.playlist;
        EXPECT_EQ(StripStackLayout::content(in), c.content);
        EXPECT_DOUBLE_EQ(StripStackLayout::minimumHeight(in), 204) << "whatever the toggles say";
        const auto f = StripStackLayout::frames(in, 800, 300);
        EXPECT_FALSE(f.waveform || f.ruler || f.playhead);
    }
}

TEST(StripStackLayout, LaneColumn)
{
    struct Case {
        const char* name;
        bool lanes, expanded, edit;
        int mask;
        double inset;
        bool gutter, addsLane;
    };
    // The column needs both lanes and the expanded view. The gutter also needs a lower strip to
    // stand beside, and it adds lanes in edit mode alone.
    const Case cases[] = {
        {"expanded without lanes: the waveform, no column", false, true, true, 31, 0, false, false},
        {"combined waveform", true, false, true, 31, 0, false, false},
        {"lane rows, lower strips, edit", true, true, true, 31, 168, true, true},
        {"lane rows, lower strips, show", true, true, false, 31, 168, true, false},
        {"lane rows, no lower strip", true, true, true, 3, 168, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto f = StripStackLayout::frames(inputsWith(c.mask, c.lanes, c.expanded, c.edit), 900, 400);
        EXPECT_DOUBLE_EQ(f.laneColumnWidth, c.inset);
        EXPECT_DOUBLE_EQ(f.ruler->left(), c.inset);
        EXPECT_DOUBLE_EQ(f.waveform->left(), 0) << "the lane rows draw their own header column";
        EXPECT_DOUBLE_EQ(f.ruler->width(), 900 - c.inset);
        EXPECT_EQ(f.gutter.has_value(), c.gutter);
        EXPECT_EQ(f.gutterAddsLane, c.addsLane);
        EXPECT_EQ(f.laneHeaderFill.has_value(), c.inset > 0);
        if (c.inset > 0) {
            // Both masks that reach this line have sections and loops on, so the cap is 60 high,
            // level with the waveform strip's upper neighbours.
            EXPECT_EQ(*f.laneColumnCap, QRectF(0, 0, 168, StripStackLayout::stripsAboveWaveform(inputsWith(c.mask))));
            EXPECT_DOUBLE_EQ(f.laneHeaderFill->height(), 400) << "the fill runs the stack's height";
        }
    }
}

// Extra height goes to the waveform; the strips keep theirs.
TEST(StripStackLayout, TheWaveformTakesWhatIsLeft)
{
    const auto f = StripStackLayout::frames(inputsWith(31), 800, 500);
    EXPECT_DOUBLE_EQ(f.osc->bottom(), 500);
    EXPECT_DOUBLE_EQ(f.notes->height(), 16);
    EXPECT_DOUBLE_EQ(f.loops->height(), 20);
    // The waveform's bottom lies 12 into the lower group, at 500 - 48 + 12 = 464, and its top 12
    // into the 60 above, at 48, which leaves 416.
    EXPECT_DOUBLE_EQ(f.waveform->height(), 500 - 48 + 12 - (60 - 12));
}
