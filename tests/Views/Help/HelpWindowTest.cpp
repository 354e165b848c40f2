#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>
#include <functional>

#include "App/Help/HelpContent.h"
#include "Views/Help/HelpResults.h"
#include "Views/Help/HelpWindow.h"
#include "Views/Help/KeyCap.h"
#include "Views/KitTestSupport.h"
#include "Views/Screenshots.h"
#include "Views/Theme/ThemeStyle.h"

namespace brevant {
namespace {

using namespace Qt::StringLiterals;

class HelpViewTest : public KitTest {};
class HelpWindowControllerTest : public KitTest {};

const HelpTopic& topicTitled(const QString& title)
{
    for (const HelpTopic* topic : allTopics(HelpContent::chapters()))
        if (topic->title == title)
            return *topic;
    throw std::runtime_error("no such topic");
}

TEST_F(HelpViewTest, TopicAndResultModes)
{
    HelpView view(HelpContent::chapters());
    const HelpTopic& overview = topicTitled(u"Overview"_s);
    const HelpTopic& shortcuts = topicTitled(u"Keyboard Shortcuts"_s);
    // A new view opens at the first topic, whose row is the active one.
    ASSERT_NE(view.selectedTopic(), nullptr);
    EXPECT_EQ(view.selectedTopic()->id, overview.id);
    EXPECT_TRUE(view.rowActive(overview.id));

    view.choose(shortcuts.id);
    EXPECT_TRUE(view.rowActive(shortcuts.id));
    EXPECT_FALSE(view.rowActive(overview.id));

    // Spaces alone: result mode with nothing found, no row active.
    view.setSearch(u"   "_s);
    EXPECT_EQ(view.statusLine(), u"No results for “   ”"_s);
    EXPECT_TRUE(view.results().empty());
    EXPECT_FALSE(view.rowActive(shortcuts.id));

    // Letter case does not matter; key-cap rows stay key caps in the results.
    view.setSearch(u"SPACE"_s);
    ASSERT_FALSE(view.results().empty());
    EXPECT_TRUE(view.statusLine().endsWith(u" results for “SPACE”"_s));
    bool keycapRow = false;
    for (const HelpTopic& topic : view.results())
        for (const HelpGroupData& group : topic.groups)
            keycapRow = keycapRow || (group.keycaps && group.entries.front().key == u"Space"_s);
    EXPECT_TRUE(keycapRow);
    // ...and drawn as a key cap: the row's group draws caps, the cap holds the whole key.
    bool spaceDrawn = false;
    for (const HelpResults::Item& item : view.resultItems())
        spaceDrawn = spaceDrawn
                     || (item.part == HelpResults::Part::row && item.group->keycaps && item.entry->key == u"Space"_s
                         && item.frame.height() > 0);
    EXPECT_TRUE(spaceDrawn);

    // A title or a summary alone finds nothing.
    view.setSearch(u"How Brevant is organised"_s);
    EXPECT_EQ(view.statusLine(), u"No results for “How Brevant is organised”"_s);

    // Clearing returns to the topic shown before; a row press clears the search and chooses.
    view.setSearch(QString());
    EXPECT_EQ(view.selectedTopic()->id, shortcuts.id);
    EXPECT_TRUE(view.rowActive(shortcuts.id));
    view.setSearch(u"Escape"_s);
    view.choose(overview.id);
    EXPECT_TRUE(view.search().isEmpty());
    EXPECT_TRUE(view.rowActive(overview.id));
}

// Pages built while the window is shown take the height their rows need: the result pages (many
// compact pages) as much as a long topic page; nothing is squeezed into the window's height.
TEST_F(HelpViewTest, PagesBuiltInAShownWindowKeepTheirRowsWhole)
{
    HelpView view(HelpContent::chapters());
    view.resize(900, 680);
    view.show();
    QApplication::processEvents();
    QWidget* column = nullptr;
    for (QScrollArea* scroll : view.findChildren<QScrollArea*>())
        if (scroll->widget() && scroll->widget()->findChild<HelpResults*>())
            column = scroll->widget();
    ASSERT_NE(column, nullptr);
    const std::function<void()> states[] = {
        [&] { view.setSearch(u"Escape"_s); },
        [&] { view.setSearch(u"cue"_s); },
        [&] { view.choose(topicTitled(u"Keyboard Shortcuts"_s).id); },
        [&] { view.setSearch(u"loop"_s); },
        [&] { view.choose(topicTitled(u"Loops"_s).id); },
    };
    for (const auto& enter : states) {
        enter();
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        const std::string state = "search \"" + view.search().toStdString() + "\"";
        EXPECT_GE(column->height(), column->layout()->totalHeightForWidth(column->width())) << state;
        for (const QLabel* label : column->findChildren<QLabel*>()) {
            if (label->isVisible() && label->wordWrap() && !label->text().isEmpty()) {
                EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                    << "squeezed: " << label->text().left(40).toStdString() << " (" << state << ")";
            }
        }
        const auto* results = column->findChild<HelpResults*>();
        if (results->isVisible() && !view.resultItems().empty()) {
            EXPECT_LE(view.resultItems().back().frame.bottom(), results->height()) << state;
        }
    }
}

TEST_F(HelpViewTest, EmptyManual)
{
    const std::vector<HelpChapter> none;
    HelpView view(none);
    EXPECT_EQ(view.selectedTopic(), nullptr);
    view.setSearch(u"x"_s);
    EXPECT_EQ(view.statusLine(), u"No results for “x”"_s);
}

TEST_F(HelpWindowControllerTest, OneWindowAndStableIdentifiers)
{
    HelpWindowController::open();
    QWidget* first = HelpWindowController::window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->windowTitle(), u"Brevant Help"_s);
    auto* view = first->findChild<HelpView*>();
    ASSERT_NE(view, nullptr);
    view->choose(topicTitled(u"Loops"_s).id);
    view->setSearch(u"loop"_s);

    HelpWindowController::open(); // visible: brought forward, kept as it is
    EXPECT_EQ(HelpWindowController::window(), first);
    EXPECT_EQ(view->search(), u"loop"_s);
    const QUuid loops = topicTitled(u"Loops"_s).id;

    QPointer<QWidget> old = first;
    first->close();
    QApplication::processEvents();
    HelpWindowController::open(); // a new window at the first topic, same identifiers
    QWidget* second = HelpWindowController::window();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(old.isNull() || (old != second && !old->isVisible())) << "a closed window is never shown again";
    auto* fresh = second->findChild<HelpView*>();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(fresh->search().isEmpty());
    EXPECT_EQ(fresh->selectedTopic()->id, allTopics(HelpContent::chapters()).front()->id);
    EXPECT_EQ(topicTitled(u"Loops"_s).id, loops);
    fresh->choose(loops);
    EXPECT_TRUE(fresh->rowActive(loops));

    second->close();
    delete second;
}

const char* const pictureFolderVariable = "BREVANT_HELP_SHOTS";

// Runs in a child process on the private X server: the window searched for "Escape".
TEST(HelpWindowScreenshotChild, DISABLED_Grab)
{
    const QString folder = qEnvironmentVariable(pictureFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only inside HelpWindowScreenshots.UnderPrivateXServer";
    int argc = 1;
    char name[] = "test_views";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    applyTheme(app);
    HelpWindowController::open();
    QWidget* window = HelpWindowController::window();
    ASSERT_NE(window, nullptr);
    auto* view = window->findChild<HelpView*>();
    ASSERT_NE(view, nullptr);
    view->setSearch(u"Escape"_s);
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    ASSERT_FALSE(view->results().empty());
    ASSERT_TRUE(window->grab().toImage().save(folder + u"/help-window.png"_s));
    window->close();
    delete window;
}

class HelpWindowScreenshots : public KitTest {};

TEST_F(HelpWindowScreenshots, UnderPrivateXServer)
{
    if (QStandardPaths::findExecutable(u"Xvfb"_s).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps)";
    screenshots::takePictures(u"HelpWindowScreenshotChild.DISABLED_Grab"_s, pictureFolderVariable,
                              {{"/help-window.png", QSize(900, 680)}});
}

} // namespace
} // namespace brevant
