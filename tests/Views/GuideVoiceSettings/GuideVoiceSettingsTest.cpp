/*
 * Checks the wording, the voice menu, the preview and the link row of the guide voice settings
 * against a speech double with a fixed list of voices. The text functions are tested alone, on
 * plain values. The group is tested with a rig: the menu or speed box writes the show's guide
 * voice, and the texts and ticks are then read back from the widgets. Voices reach the widgets
 * through a GuideVoiceList that has to finish reading first, so the fixture waits for it after
 * creating it and on each opening of the menu.
 */
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QThreadPool>
#include <future>

#include "App/AppState/ShowRenders.h"
#include "Audio/Rendering/GuideRenderer.h"
#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/EditPanelView/Lanes/GuideVoiceLinkRow.h"
#include "Views/GuideVoiceSettings/GuideVoiceSettings.h"
#include "Views/GuideVoiceSettings/GuideVoiceTexts.h"

namespace brevant::testing {
namespace {

// Voices of four languages; a preview reports what the test tells it to.
class ListedSpeech final : public Speech {
public:
    // The order matters: a later test removes the entry at index 3, the French voice. It also
    // differs from the order the menu shows, which makes the sorting visible.
    std::vector<SpeechVoice> list{
        {"de", "Anna", "de-DE"}, {"gb", "Daniel", "en-GB"}, {"us", "Samantha", "en-US"}, {"fr", "Thomas", "fr-FR"}};
    std::vector<SpeechVoice> voices() override { return list; }
    SpeechAudio render(const std::string&, const std::string&, double) override { return {}; }
    std::future<std::optional<std::string>> speak(const std::string& text, const std::string& voice,
                                                  double rate) override
    {
        // The call is recorded and the future is ready before it is returned, so nothing is really
        // spoken. An empty optional stands for a spoken preview and a text for the reason it was
        // not.
        spoken.push_back({text, voice, rate});
        std::promise<std::optional<std::string>> done;
        done.set_value(unspokenReason);
        return done.get_future();
    }
    void stop() override { ++stops; }

    struct Spoken {
        std::string text, voice;
        double rate;
    };
    std::vector<Spoken> spoken;
    std::optional<std::string> unspokenReason;
    int stops = 0;
};

// A null argument leaves that field at its default, which lets a case describe a stored voice with
// no name or language. The default rate is the one the speed box shows as Normal.
GuideVoice voiceOf(const char* id, const char* name, const char* language, double rate = 1.05)
{
    GuideVoice voice;
    if (id)
        voice.identifier = id;
    if (name)
        voice.name = name;
    if (language)
        voice.language = language;
    voice.rate = rate;
    return voice;
}

TEST(GuideVoiceTexts, HelpValuesAndCaptionsFollowTheStoredVoice)
{
    const std::vector<SpeechVoice> voices = ListedSpeech().list;
    // The cases run from the standard voice through an installed one to missing ones. A rate of
    // 1.0 matches no speed entry, so the link help leaves the speed out. A missing voice without a
    // stored name is called Voice in the help but Samantha, the standard voice, in the link value.
    // An unknown language code such as xx is shown as it is.
    const struct {
        GuideVoice voice;
        bool installed;
        QString help, linkValue, linkHelp;
    } cases[] = {
        {GuideVoice{}, true, "The standard voice, Samantha — one voice for every guide in the show", "Samantha",
         "The standard voice, Samantha — one voice for every guide in the show, normal speed"},
        {voiceOf("fr", "Thomas", "fr-FR", 1.2), true, "Thomas, French (France) — one voice for every guide in the show",
         "Thomas", "Thomas, French (France) — one voice for every guide in the show, fast speed"},
        {voiceOf("gone", "Ruth", "en-GB", 1.0), false, "Ruth, English (United Kingdom) — not on this computer",
         "Ruth — missing", "Ruth, English (United Kingdom) — not on this computer"},
        {voiceOf("gone", nullptr, nullptr), false, "Voice — not on this computer", "Samantha — missing",
         "Voice — not on this computer, normal speed"},
        {voiceOf("gone", "Kim", "xx"), false, "Kim, xx — not on this computer", "Kim — missing",
         "Kim, xx — not on this computer, normal speed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(guidevoice::isInstalled(c.voice, voices), c.installed) << c.help.toStdString();
        EXPECT_EQ(guidevoice::help(c.voice, c.installed, voices), c.help);
        EXPECT_EQ(guidevoice::linkValue(c.voice, c.installed, voices), c.linkValue);
        EXPECT_EQ(guidevoice::linkHelp(c.voice, c.installed, voices), c.linkHelp);
    }
    // Installed by name and language though the identifier changed.
    EXPECT_TRUE(guidevoice::isInstalled(voiceOf("old-id", "Daniel", "en-GB"), voices));
    // A missing voice speaks in the first voice of its language, else the en-US one, else none.
    EXPECT_EQ(guidevoice::resolvedName(voiceOf("gone", "X", "fr-FR"), voices), "Thomas");
    // No Italian voice is listed, so the en-US voice steps in; with an empty list there is no
    // voice to name and a general wording is used.
    EXPECT_EQ(guidevoice::resolvedName(voiceOf("gone", "X", "it-IT"), voices), "Samantha");
    EXPECT_EQ(guidevoice::resolvedName(voiceOf("gone", "X", "it-IT"), {}), "the system voice");
    EXPECT_EQ(guidevoice::missingCaption("Thomas"), "Not on this computer — a guide rendered here speaks in Thomas.");
    EXPECT_EQ(guidevoice::standardTitle({}), "Standard (the system voice)");

    // The titles are sorted by the displayed language name, not by code or by list order, so
    // German comes last although de-DE is first in the list.
    EXPECT_EQ(guidevoice::submenuTitles(voices),
              (std::vector<QString>{"English (United Kingdom)", "English (United States)", "French (France)",
                                    "German (Germany)"}));
    // A rate that matches no speed entry gives -1, which a combo box takes as no selection.
    EXPECT_EQ(guidevoice::rateIndex(1.0), -1);
    EXPECT_EQ(guidevoice::rateIndex(1.35), 3);
    EXPECT_TRUE(
        guidevoice::savedHelp().endsWith("Other voices and languages: install espeak-ng voices on this computer."));
    EXPECT_EQ(guidevoice::previewHelp(true),
              "Stop the cue to preview the voice — it speaks through the computer's own output.");
}

TEST(GuideVoiceTexts, PreviewSpeaksTheFirstSectionTrimmedElseChorus)
{
    Track cue;
    // A null cue and a cue without sections both fall back to the same word.
    EXPECT_EQ(guidevoice::previewText(nullptr), "Chorus");
    EXPECT_EQ(guidevoice::previewText(&cue), "Chorus");
    Section first;
    first.name = "  \n ";
    Section second;
    second.name = "Bridge";
    // A first section whose name is only white space counts as unnamed, and the search does not go
    // on to the second.
    cue.sections = {first, second};
    EXPECT_EQ(guidevoice::previewText(&cue), "Chorus") << "later sections are never used";
    cue.sections[0].name = "  Verse 1\n";
    EXPECT_EQ(guidevoice::previewText(&cue), "Verse 1");
}

class GuideVoiceGroupTest : public EditPanelTest {
protected:
    void SetUp() override
    {
        EditPanelTest::SetUp();
        speech = std::make_shared<ListedSpeech>();
        list = std::make_unique<GuideVoiceList>(speech);
        // The voices must be read before the group is built, or its texts would depend on timing.
        list->waitForRead();
        group = std::make_unique<GuideVoiceSettingsGroup>(state(), rig->engine(), *list);
        group->show();
    }
    void TearDown() override
    {
        // The group was given a reference to the list, so it has to be destroyed first.
        group.reset();
        list.reset();
        GuideVoices::invalidate();
        EditPanelTest::TearDown();
    }
    // Stands in for a click on the menu button: emitting aboutToShow makes the group refresh the
    // menu without a popup that would block the test. The wait lets a new read of the voices
    // finish, so changes a test made to speech->list show up. Fetch the actions again after each
    // call and don't keep old ones.
    QMenu* openedMenu()
    {
        QMenu* menu = group->menu()->menu();
        emit menu->aboutToShow();
        list->waitForRead();
        return menu;
    }

    std::shared_ptr<ListedSpeech> speech;
    std::unique_ptr<GuideVoiceList> list;
    std::unique_ptr<GuideVoiceSettingsGroup> group;
};

TEST_F(GuideVoiceGroupTest, MenuListsLanguagesInOrderTicksTheVoiceAndKeepsTheSpeed)
{
    QMenu* menu = openedMenu();
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 6); // standard, divider, four languages
    EXPECT_EQ(items[0]->text(), "Standard (Samantha)");
    EXPECT_TRUE(items[0]->isChecked());
    QStringList titles;
    // The language entries start at index 2, after the standard voice and the divider, and carry
    // their language code as object name.
    for (int i = 2; i < items.size(); ++i)
        titles << items[i]->menu()->objectName();
    EXPECT_EQ(titles, (QStringList{"en-GB", "en-US", "fr-FR", "de-DE"}));
    EXPECT_EQ(group->speed()->currentText(), "Normal");

    emit group->speed()->activated(2); // "Fast"
    EXPECT_DOUBLE_EQ(state().show().guideVoice.rate, 1.2);
    menu = openedMenu();
    // Index 4 is French: standard, divider, en-GB, en-US, fr-FR. Its submenu holds just the one
    // voice.
    QAction* thomas = menu->actions()[4]->menu()->actions()[0];
    thomas->trigger();
    // Picking a voice must keep the rate of 1.2 chosen before; the whole value is compared, so
    // identifier, name and language have to be stored too.
    EXPECT_EQ(state().show().guideVoice, voiceOf("fr", "Thomas", "fr-FR", 1.2));
    menu = openedMenu();
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    EXPECT_TRUE(menu->actions()[4]->menu()->actions()[0]->isChecked());
    EXPECT_EQ(group->menu()->text(), "Thomas");

    // A voice that went away: nothing ticked, the caption names the substitute.
    speech->list.erase(speech->list.begin() + 3);
    menu = openedMenu();
    // The show still stores Thomas, so the standard entry must not be ticked in its place. With no
    // French voice left, the caption names the en-US one.
    EXPECT_FALSE(menu->actions()[0]->isChecked());
    EXPECT_FALSE(group->missingCaption()->isHidden());
    EXPECT_EQ(group->missingCaption()->text(), "Not on this computer — a guide rendered here speaks in Samantha.");

    // A rate of no entry selects none, until one is picked.
    GuideVoice odd = state().show().guideVoice;
    odd.rate = 1.0;
    state().renders().setGuideVoice(odd);
    // 1.0 lies between no two marks the box could round to; it shows nothing rather than a
    // neighbouring speed.
    EXPECT_EQ(group->speed()->currentIndex(), -1);
}

TEST_F(GuideVoiceGroupTest, PreviewSpeaksOnlyWhileStoppedAndReportsAnUnspokenPreview)
{
    group->preview()->click();
    ASSERT_EQ(speech->spoken.size(), 1u);
    EXPECT_EQ(speech->spoken[0].text, "Chorus");
    // No voice was chosen, so the standard one, Samantha with the identifier us, speaks.
    EXPECT_EQ(speech->spoken[0].voice, "us");

    speech->unspokenReason = "No audio output is available.";
    group->preview()->click();
    // The reason reaches the notices only through the event loop, so the test keeps it running
    // until one arrives, for at most 60 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !rig->notices.empty(); }, 60000));
    ASSERT_FALSE(rig->notices.empty());
    EXPECT_EQ(rig->notices.back(), "No audio output is available.");

    // A cue starting stops the preview and disables the button.
    const Uuid cue = rig->addCues({"Song"})[0];
    // The count is taken just before playback, so stops made by the earlier previews do not count.
    const int stops = speech->stops;
    rig->playCue(cue);
    EXPECT_GT(speech->stops, stops);
    EXPECT_FALSE(group->preview()->isEnabled());
    // The explanation is read from the row around the button, which is where the group puts it.
    EXPECT_EQ(group->previewRow()->toolTip(),
              "Stop the cue to preview the voice — it speaks through the computer's own output.");
}

TEST_F(GuideVoiceGroupTest, LinkRowShowsTheVoiceAndOpensSettingsOnTheShowPage)
{
    QStringList opened;
    bool available = false;
    // The row gets two callbacks, one to open a settings page and one that tells whether this is
    // possible. Both refer to locals of this test, which are declared before the row and so
    // outlive it.
    GuideVoiceLinkRow row(state(), *list, {[&](const QString& page) { opened << page; }, [&] { return available; }});
    EXPECT_EQ(row.voiceRow()->readout()->toolTip(), "Samantha");
    EXPECT_FALSE(row.settingsButton()->isEnabled());
    available = true;
    // The row does not notice a change of availability by itself; refresh() asks the callback
    // again and enables the button.
    row.refresh();
    row.settingsButton()->click();
    EXPECT_EQ(opened, QStringList{"Show"});
    state().renders().setGuideVoice(voiceOf("gone", "Ruth", "en-GB", 1.0));
    // No refresh() is called here: a change of the stored voice has to reach the row through the
    // state.
    EXPECT_EQ(row.voiceRow()->readout()->toolTip(), "Ruth — missing");
    EXPECT_EQ(row.voiceRow()->toolTip(), "Ruth, English (United Kingdom) — not on this computer");
}

} // namespace
} // namespace brevant::testing
