// Texts, items and rules of the timeline item forms.
#include <gtest/gtest.h>

#include "App/Help/HelplineText.h"
#include "Models/Cue/GeneratedAudio.h"
#include "Views/EditPanelView/ItemForms/ItemFormLogic.h"
#include "Views/KitTestSupport.h"

namespace brevant {
namespace {

using namespace itemforms;

// The form logic is tested here without widgets: menu items, texts, clamps and enabling rules are
// plain functions of models such as Track, Section and OSCTrigger. This helper reduces menu items
// to their labels, in order, so that a whole menu can be compared with one list. Most tests walk a
// table of cases and print the input on failure. The count-in tests build their cues with
// clickCue() and first assert the cue's own state, because the caption depends on it.
QStringList labels(const std::vector<MenuItem>& items)
{
    QStringList out;
    for (const auto& item : items)
        out << item.label;
    return out;
}

TEST(ItemFormLogic, LengthIsNeverNegative)
{
    struct Case {
        double start, end;
        const char* text;
    };
    // The length is end minus start with a floor of zero, so a reversed range such as 20 to 10
    // shows no minus sign. 75.5 s carries into minutes as 1:15.50.
    for (const Case& c :
         {Case{10, 20, "0:10.00"}, Case{20, 10, "0:00.00"}, Case{5, 5, "0:00.00"}, Case{0, 75.5, "1:15.50"}})
        EXPECT_EQ(lengthText(c.start, c.end), c.text) << c.start << " " << c.end;
}

TEST(ItemFormLogic, MidiLabelsAndDurationClamp)
{
    EXPECT_EQ(midiLabels(MidiTriggerType::noteOn), (MidiLabels{"Note #", "Velocity", true}));
    EXPECT_EQ(midiLabels(MidiTriggerType::cc), (MidiLabels{"CC #", "Value", false}));
    EXPECT_EQ(labels(midiTypeItems()), (QStringList{"Note On/Off", "CC"}));
    struct Case {
        double typed, stored;
    };
    // Durations are held between 0.01 and 300 s. Infinity goes to the upper limit, but NaN
    // compares false with both limits and would pass a plain clamp unchanged, so it needs its own
    // way to 0.01.
    for (const Case& c :
         {Case{0, 0.01}, Case{-4, 0.01}, Case{0.005, 0.01}, Case{0.5, 0.5}, Case{300, 300}, Case{1000, 300},
          Case{std::numeric_limits<double>::infinity(), 300}, Case{std::numeric_limits<double>::quiet_NaN(), 0.01}})
        EXPECT_DOUBLE_EQ(clampedNoteDuration(c.typed), c.stored) << c.typed;
}

TEST(ItemFormLogic, OscPreviewIsTheSummaryAsStored)
{
    struct Case {
        const char* address;
        OSCArgumentKind kind;
        const char* text;
        const char* preview;
    };
    // The preview is the address, one space and the text, with nothing trimmed. Kind none leaves
    // out the text even when some is stored ("kept"), while an empty text with another kind still
    // leaves the space after the address.
    for (const Case& c : {Case{"/cue/1/go", OSCArgumentKind::none, "kept", "/cue/1/go"},
                          Case{"/cue/1/go", OSCArgumentKind::int32, "5", "/cue/1/go 5"},
                          Case{"/cue/1/go", OSCArgumentKind::string, "hello world", "/cue/1/go hello world"},
                          Case{"/cue/1/go", OSCArgumentKind::float32, "", "/cue/1/go "},
                          Case{" cue/2 ", OSCArgumentKind::none, "", " cue/2 "},
                          Case{"/σκηνή/1", OSCArgumentKind::string, "日本", "/σκηνή/1 日本"}}) {
        OSCTrigger trigger;
        trigger.address = c.address;
        trigger.argumentKind = c.kind;
        trigger.argumentText = c.text;
        EXPECT_EQ(oscPreview(trigger), QString::fromUtf8(c.preview)) << c.preview;
    }
    EXPECT_EQ(labels(oscKindItems()), (QStringList{"None", "Integer", "Float", "Text"}));
}

TEST(ItemFormLogic, LoopExitItemsAndAttenuation)
{
    EXPECT_EQ(labels(loopExitItems()), (QStringList{"End of Pass", "Next Bar", "Next Beat", "Immediately"}));
    // Tags must survive the round trip from item to quantize and back, or the menu would select a
    // different entry than the one stored. Section is not offered, because leaving a loop has no
    // such choice.
    for (const auto& item : loopExitItems()) {
        const auto quantize = exitFromTag(item.tag.toInt());
        EXPECT_EQ(exitTag(quantize), item.tag.toInt());
        EXPECT_NE(quantize, JumpQuantize::section);
    }
    // The tag -1 stands for no quantize at all, which a loop stores for "End of Pass".
    EXPECT_EQ(exitFromTag(-1), std::nullopt);
    EXPECT_EQ(exitFromTag(int(JumpQuantize::beat)), JumpQuantize::beat);
    struct Case {
        double in, out;
    };
    // Attenuation is held between 0 and 60, and NaN becomes 0, so an unreadable number never
    // lowers the level.
    for (const Case& c :
         {Case{75, 60}, Case{-3, 0}, Case{12.5, 12.5}, Case{std::numeric_limits<double>::quiet_NaN(), 0}})
        EXPECT_DOUBLE_EQ(clampedAttenuation(c.in), c.out) << c.in;
}

TEST(ItemFormLogic, PresetAndColourItems)
{
    const QStringList presets{"Intro", "Verse", "Pre-Chorus", "Chorus", "Bridge", "Solo", "Breakdown", "Outro"};
    // A name that is itself a preset adds no item, so the menu holds just the eight presets.
    EXPECT_EQ(labels(presetItems("Verse")), presets);
    // A name that is not a preset gets an item of its own at the front, so the menu can show the
    // current value. An empty name is labelled "Custom" but keeps its empty tag.
    auto custom = presetItems("");
    EXPECT_EQ(custom.front().label, "Custom");
    EXPECT_EQ(custom.front().tag.toString(), "");
    EXPECT_EQ(custom.size(), presets.size() + 1);
    const QString longName = QString(500, QChar(0x05D0)); // any length or script
    EXPECT_EQ(presetItems(longName).front().label, longName);
    EXPECT_EQ(presetItems("verse").front().label, "verse"); // presets match exactly

    EXPECT_EQ(labels(colorItems()),
              (QStringList{"Default", "Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"}));
    EXPECT_EQ(colorItems().front().tag.toString(), "");
    EXPECT_EQ(colorTag(std::nullopt), "");
    // A stored colour is matched to the menu without regard to letter case and takes the
    // upper-case form, so a lower-case hex value still selects its item.
    EXPECT_EQ(colorTag(std::string("#ff3b30")), "#FF3B30");
    EXPECT_EQ(colorTag(std::string("#123456")), "#123456");
}

TEST(ItemFormLogic, JumpTexts)
{
    EXPECT_EQ(labels(jumpOnItems()), (QStringList{"End of Section", "Next Bar", "Next Beat", "Immediately"}));
    // Only the section choice keeps an effect with the grid off, so its sentence says what happens
    // between sections; the other three share the shorter one.
    EXPECT_EQ(beatGridText(JumpQuantize::section), QString::fromUtf8("Off — between sections, jumps are immediate"));
    for (const auto q : {JumpQuantize::bar, JumpQuantize::beat, JumpQuantize::immediate})
        EXPECT_EQ(beatGridText(q), QString::fromUtf8("Off — jumps are immediate"));
}

// A cue whose click plays live, with a rendered click lane of section count-ins when asked.
Track clickCue(bool liveClick, std::optional<bool> countInsRender)
{
    Track cue;
    cue.duration = 60;
    cue.bpm = 120;
    cue.beatgridEnabled = true;
    cue.liveClickEnabled = liveClick;
    // Without a value the cue has no lanes at all. With true or false it gets one rendered click
    // lane, whose flag says whether that render is made of section count-ins.
    if (countInsRender) {
        GeneratedAudio generated;
        generated.kind = GeneratedAudio::Kind::click;
        generated.sectionCountIns = *countInsRender;
        Lane lane;
        lane.url = FileUrl::fromPath("/Media/Click.caf");
        lane.generated = generated;
        cue.lanes.push_back(lane);
    }
    return cue;
}

TEST(ItemFormLogic, CountInCaptionAndEnabling)
{
    Section none;
    Section one;
    one.countInBars = 1;
    Section three;
    three.countInBars = 3;

    const Track throughout = clickCue(true, std::nullopt);
    // Live click on and no count-ins render: this state must hold, or the caption below would be
    // tested for the wrong reason.
    ASSERT_TRUE(throughout.clickPlaysThroughout());
    const auto off = countInCaption(throughout, none);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->text, QString::fromUtf8("Off while the cue’s click plays through — kept for a Count-Ins render."));
    EXPECT_FALSE(countInEnabled(throughout, three)); // even with a grid and a count-in

    // The count-ins render is there but the live click is off. A section without a count-in then
    // has nothing to explain, while one with a count-in is told why it is silent.
    const Track silent = clickCue(false, true);
    EXPECT_FALSE(countInCaption(silent, none));
    ASSERT_TRUE(countInCaption(silent, one));
    EXPECT_EQ(countInCaption(silent, one)->text, QString::fromUtf8("Not heard: the cue’s click is off."));

    Track heard = clickCue(true, true);
    ASSERT_TRUE(heard.sectionCountInsHeard());
    // The section is held by reference, which is fine because both sections are locals of the test
    // and outlive the table.
    struct Case {
        const Section& section;
        JumpQuantize quantize;
        const char* text;
        const char* tooltipEnd;
    };
    for (const Case& c :
         {Case{one, JumpQuantize::section, "Clicks 1 bar before this section — played into, started or jumped to.",
               "jumped to (the jump then lands at the end of the section playing, counted in over its last 1 bar)."},
          Case{three, JumpQuantize::beat, "Clicks 3 bars before this section — played into, started or jumped to.",
               "jumped to (the jump then lands 3 bars after the next bar line)."}}) {
        // The jump setting changes only the end of the tooltip: the section setting lands at the
        // end of the section playing, the beat setting a count-in's length after the next bar
        // line.
        heard.sectionJumpQuantize = c.quantize;
        const auto caption = countInCaption(heard, c.section);
        ASSERT_TRUE(caption);
        EXPECT_EQ(caption->text, QString::fromUtf8(c.text));
        // The first 7 characters of the text are "Clicks ", and the next 5 are the number and
        // "bar": "1 bar" from the first case and "3 bar" from the second. The tooltip must open
        // with the same count.
        EXPECT_TRUE(caption->tooltip.startsWith(QString::fromUtf8("Clicks ") + caption->text.mid(7, 5)))
            << caption->tooltip.toStdString();
        EXPECT_TRUE(caption->tooltip.endsWith(QString::fromUtf8(c.tooltipEnd))) << caption->tooltip.toStdString();
    }

    // Enabling: a usable grid, or a count-in to switch off.
    Track noGrid = clickCue(false, true);
    // With the grid off a count-in can't be set up, but one already stored must stay reachable so
    // that it can be switched off.
    noGrid.beatgridEnabled = false;
    EXPECT_FALSE(countInEnabled(noGrid, none));
    EXPECT_TRUE(countInEnabled(noGrid, one));
    EXPECT_TRUE(countInEnabled(heard, none));
    Track zeroTempo = heard;
    // An enabled grid is not enough: with a tempo of 0 there are no bars to count, so the row is
    // disabled.
    zeroTempo.bpm = 0;
    EXPECT_FALSE(countInEnabled(zeroTempo, none));
}

TEST(ItemFormLogic, KeyRowStates)
{
    const QString setHelp = "Click, then press the key that jumps to this section in Show mode";
    struct Case {
        bool learning;
        std::optional<std::string> hotkey;
        KeyRowState state;
    };
    // Learning wins over a stored key: the first case has "k" but shows the prompt, and its flag
    // is false. The flag is true only for the cases with a readable key, and an empty string
    // counts as no key.
    for (const Case& c : {
             Case{true,
                  "k",
                  {QString::fromUtf8("Press a key…"),
                   QString::fromUtf8("Press the key for this section — Escape cancels, Delete clears"), false}},
             Case{false, std::nullopt, {QString::fromUtf8("Set Key…"), setHelp, false}},
             Case{false, "k", {"Key K", setHelp, true}},
             Case{false, "f5", {"Key F5", setHelp, true}},
             Case{false, "num5", {"Key Num 5", setHelp, true}},
             Case{false, "", {QString::fromUtf8("Set Key…"), setHelp, false}},
         })
        EXPECT_EQ(keyRowState(c.learning, c.hotkey), c.state) << c.hotkey.value_or("none");
}

TEST(ItemFormLogic, EveryHintTheFormsNameExists)
{
    for (const char* name : {"editNoteName",        "editNoteTime",       "editNoteBody",
                             "editDeleteNote",      "editTriggerName",    "editTriggerTime",
                             "editDeleteTrigger",   "editOSCTriggerName", "editDeleteOSCTrigger",
                             "editLoopName",        "editLoopEnabled",    "editLoopStart",
                             "editLoopEnd",         "editLoopLength",     "editPlayCount",
                             "editLoopExit",        "editLoopDucking",    "editLoopDuckFadeIn",
                             "editLoopDuckFadeOut", "editDeleteLoop",     "editSectionName",
                             "editSectionTime",     "editSectionLength",  "editSectionColor",
                             "editSectionHotkey",   "editSectionCountIn", "editSectionJumpQuantize",
                             "editDeleteSection"}) {
        // Hints are looked up by name at run time, so the compiler can't catch a misspelt one. The
        // pointer is tested before the title is read.
        const HelplineHint* hint = HelplineText::named(QString::fromUtf8(name));
        EXPECT_TRUE(hint && !hint->title.isEmpty()) << name;
    }
}

} // namespace
} // namespace brevant
