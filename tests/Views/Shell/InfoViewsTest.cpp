/*
 * Checks the release history and changelog, then the welcome window at two levels. The texts are
 * tested as plain data, for order, unique versions and Linux wording. The welcome view is then
 * tested alone through WelcomeRig, whose actions only write their names into a list, so a click or
 * key can be compared with the call it causes. The last test opens the same view through a
 * launched shell, where the actions really open links and panels, close the window or are held
 * back by the show lock.
 */
#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>

#include "Views/Shell/InfoViews.h"
#include "Views/Shell/Releases.h"
#include "Views/Shell/ShellTestSupport.h"
#include "Views/Shell/WelcomeChapters.h"
#include "Views/Theme/Glyphs.h"
#include "App/AppState/ShowLock.h"
#include "App/Build/BuildInfo.h"

namespace brevant::testing {
namespace {

class InfoViewsTest : public KitTest {};

TEST_F(InfoViewsTest, ReleaseHistoryNewestFirst)
{
    const auto& releases = releaseHistory();
    // The count and the newest version and date are written out, so adding a release means
    // changing these lines as well.
    ASSERT_EQ(releases.size(), 46u);
    EXPECT_EQ(releases.front().version, "2.0.0 beta 6");
    EXPECT_EQ(releases.front().date, "2026-10-24");
    EXPECT_EQ(releases.back().version, "0.1.0");
    EXPECT_EQ(releases.back().highlights, std::vector<std::string>{"Initial release."});
    std::set<std::string> versions;
    for (const auto& release : releases) {
        // insert() reports false for a version already in the set, so a duplicate fails here and
        // is named.
        EXPECT_TRUE(versions.insert(release.version).second) << release.version;
        EXPECT_GE(release.highlights.size(), 1u);
        EXPECT_LE(release.highlights.size(), 70u);
        // Ten characters, as in "2026-10-24". With year, month and day at fixed widths, the
        // comparison of neighbours below orders the dates correctly as plain text.
        EXPECT_EQ(release.date.size(), 10u);
        for (const auto& note : release.highlights)
            EXPECT_EQ(note.find("Mac"), std::string::npos) << note;
    }
    // Starts at 1 because each release is compared with the one before it. Equal dates are
    // allowed.
    for (std::size_t i = 1; i < releases.size(); ++i)
        EXPECT_GE(releases[i - 1].date, releases[i].date) << "newest first";
    // Same-date releases keep their stored order.
    auto at = [&](const char* version) {
        // Yields a position in the list, so a smaller result means nearer the top. A version that
        // is not there yields end(), so the names used with -> below have to exist.
        return std::find_if(releases.begin(), releases.end(), [&](const Release& r) { return r.version == version; });
    };
    EXPECT_LT(at("1.0.1"), at("1.0"));
    EXPECT_LT(at("1.0"), at("0.18.3"));
    EXPECT_EQ(at("1.0")->highlights.size(), 5u);
    EXPECT_EQ(at("1.0")->highlights.front(), "Brevant 1.0 — the first public release.");
    EXPECT_EQ(at("0.9.0")->highlights,
              std::vector<std::string>{"Click-free loops: a short crossfade removes the seam between loop passes."});

    ChangelogView view;
    QStringList versionsShown;
    for (auto* label : view.findChildren<QLabel*>()) {
        // Picks out the version headings by a "v" followed by a digit, so a label that merely
        // starts with the letter is left out.
        if (label->text().startsWith(QLatin1Char('v')) && label->text().size() > 1 && label->text()[1].isDigit())
            versionsShown << label->text();
    }
    ASSERT_FALSE(versionsShown.isEmpty());
    EXPECT_EQ(versionsShown.front(), QStringLiteral("v2.0.0 beta 6"));
    EXPECT_EQ(versionsShown.back(), QStringLiteral("v0.1.0"));
    // The notes end at the release the program says it is.
    EXPECT_EQ(releases.front().version, BuildInfo::compiled().version);
}

// Holds a welcome view whose actions do nothing but record themselves in `calls`, in the order
// they happen.
struct WelcomeRig {
    WelcomeRig(int chapter = 0)
    {
        WelcomeView::Actions actions;
        // The actions keep a pointer to this rig, so it must not be copied or moved once built.
        actions.addAudio = [this] { calls << "addAudio"; };
        actions.openShow = [this] { calls << "openShow"; };
        actions.getDemo = [this] { calls << "getDemo"; };
        actions.openHelp = [this] { calls << "openHelp"; };
        actions.dismiss = [this] { calls << "dismiss"; };
        view = std::make_unique<WelcomeView>(actions, chapter);
    }
    QStringList calls;
    std::unique_ptr<WelcomeView> view;
};

TEST_F(InfoViewsTest, WelcomeChaptersAndTheirButtons)
{
    const auto& chapters = welcomeChapters();
    ASSERT_EQ(chapters.size(), 5u);
    WelcomeRig rig;
    EXPECT_EQ(rig.view->itemTitles(), (QStringList{"1. Add your audio", "2. Shape each cue", "3. Run the show"}));
    EXPECT_TRUE(rig.view->backButton()->isHidden());
    EXPECT_FALSE(rig.view->nextButton()->isHidden());
    EXPECT_EQ(rig.view->nextButton()->toolTip(), QStringLiteral("Next: Build Cues"));
    rig.view->nextButton()->click();
    EXPECT_EQ(rig.view->chapterIndex(), 1);
    EXPECT_EQ(rig.view->itemTitles().front(), QStringLiteral("Stems in lanes")) << "not numbered";
    EXPECT_FALSE(rig.view->backButton()->isHidden());
    // Ten steps from chapter 1 would lead to 11; the view has to stop at 4, the last of the five.
    for (int i = 0; i < 10; ++i)
        rig.view->setChapterIndex(rig.view->chapterIndex() + 1);
    EXPECT_EQ(rig.view->chapterIndex(), 4);
    EXPECT_TRUE(rig.view->nextButton()->isHidden());

    // The constructor applies the same limits: -3 opens chapter 0 and 99 opens chapter 4. The
    // temporary rig lives until the end of the statement, long enough to read the index.
    for (const auto& [chapter, expected] : std::vector<std::pair<int, int>>{{-3, 0}, {2, 2}, {99, 4}})
        EXPECT_EQ(WelcomeRig(chapter).view->chapterIndex(), expected) << chapter;

    // Linux wording: no other platform's names or key symbols.
    for (const auto& chapter : chapters) {
        for (const auto& item : chapter.items) {
            for (const char* foreign : {"Mac", "⌘", "⌥", "⇧", "Finder"})
                EXPECT_EQ(item.text.find(foreign), std::string::npos) << item.text;
        }
    }
}

TEST_F(InfoViewsTest, WelcomeSidebarShowsEveryTitleAndSymbolWhole)
{
    WelcomeRig rig;
    rig.view->show();
    QApplication::processEvents();

    // The heading fits the 190-wide sidebar, on more lines if the font needs them.
    const QLabel* heading = rig.view->sidebarHeading();
    const QRect text = heading->contentsRect();
    // Only the width limits the text here. The height of 1000 is ample room, so the result tells
    // how tall the wrapped heading wants to be.
    const QRect needed =
        QFontMetrics(heading->font()).boundingRect(QRect(0, 0, text.width(), 1000), Qt::TextWordWrap, heading->text());
    EXPECT_LE(needed.width(), text.width());
    EXPECT_LE(needed.height(), text.height()) << "the heading is cut";

    // "Control & Sync" keeps its ampersand: no mnemonic, no shortcut.
    const auto& chapters = welcomeChapters();
    ASSERT_EQ(rig.view->chapterButtons().size(), static_cast<qsizetype>(chapters.size()));
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        auto* button = rig.view->chapterButtons()[static_cast<qsizetype>(i)];
        EXPECT_EQ(button->accessibleName(), QString::fromStdString(chapters[i].title));
        EXPECT_TRUE(button->shortcut().isEmpty()) << chapters[i].title;
        EXPECT_EQ(button->height(), 28);
    }
    rig.view->chapterButtons()[3]->click();
    EXPECT_EQ(rig.view->chapterIndex(), 3);

    // Every symbol the window names is drawn.
    for (const auto& chapter : chapters) {
        EXPECT_TRUE(Glyphs::contains(QString::fromStdString(chapter.symbol))) << chapter.symbol;
        for (const auto& item : chapter.items)
            EXPECT_TRUE(Glyphs::contains(QString::fromStdString(item.symbol))) << item.symbol;
    }
}

TEST_F(InfoViewsTest, WelcomeKeysAndFooter)
{
    WelcomeRig rig;
    rig.view->show();
    // Keys go to the view itself and not to a button, so this shows that Return and Escape work
    // for the window as a whole. The recorder does not close anything on "dismiss", so the clicks
    // below can follow.
    QTest::keyClick(rig.view.get(), Qt::Key_Return);
    QTest::keyClick(rig.view.get(), Qt::Key_Escape);
    rig.view->demoButton()->click();
    rig.view->helpButton()->click();
    rig.view->openShowButton()->click();
    EXPECT_EQ(rig.calls, (QStringList{"addAudio", "dismiss", "getDemo", "openHelp", "openShow"}));
    EXPECT_TRUE(rig.view->addAudioButton()->isDefault());
}

TEST_F(InfoViewsTest, WelcomeWindowActions)
{
    ShellRig rig;
    rig.launch();
    auto& windows = rig.shell->windows();
    windows.openWelcome(0);
    auto* view = windows.welcome().window()->findChild<WelcomeView*>();
    ASSERT_NE(view, nullptr);
    // Moves away from chapter 0, so the next openWelcome(0) can show that it neither replaces the
    // view nor turns it back.
    view->setChapterIndex(3);
    windows.openWelcome(0);
    EXPECT_EQ(windows.welcome().window()->findChild<WelcomeView*>(), view)
        << "chapter 0: the visible one comes forward";
    EXPECT_EQ(view->chapterIndex(), 3);
    windows.openWelcome(2);
    // Looked up again, because the earlier pointer belonged to the window that has been replaced.
    view = windows.welcome().window()->findChild<WelcomeView*>();
    EXPECT_EQ(view->chapterIndex(), 2) << "another chapter: a new window";

    view->demoButton()->click();
    ASSERT_EQ(rig.openedURLs.size(), 1u);
    // rfind() with position 0 can only match at the very start, so this asks whether the address
    // begins with the scheme.
    EXPECT_EQ(rig.openedURLs[0].rfind("https://", 0), 0u);
    EXPECT_TRUE(windows.welcome().isVisible()) << "the demo leaves the window open";

    // Locked: the work actions do nothing at all.
    rig.state().lock().lockShow();
    view->addAudioButton()->click();
    view->openShowButton()->click();
    EXPECT_EQ(rig.audioPanels, 0);
    EXPECT_TRUE(windows.welcome().isVisible());
    rig.state().lock().unlockShow(ShowLock::UnlockPin::none());

    // The same button as above, now unlocked, which shows that it was the lock that held the
    // action back.
    view->addAudioButton()->click();
    EXPECT_EQ(rig.audioPanels, 1);
    EXPECT_FALSE(windows.welcome().isVisible()) << "closed before the panel";

    // The window was closed just before, so here chapter 0 has to open one instead of bringing one
    // forward.
    windows.openWelcome(0);
    QTest::keyClick(windows.welcome().window()->findChild<WelcomeView*>(), Qt::Key_Escape);
    EXPECT_FALSE(windows.welcome().isVisible());
}

} // namespace
} // namespace brevant::testing
