#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPointer>

#include "App/Help/HelpContent.h"
#include "Views/Help/HelpWindow.h"
#include "Views/Help/KeyCap.h"
#include "Views/KitTestSupport.h"
#include "Views/Screenshots.h"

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
    EXPECT_FALSE(view.findChildren<KeyCap*>().isEmpty());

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

    // The window searched for "Escape", as a picture for review.
    second->resize(900, 680);
    fresh->setSearch(u"Escape"_s);
    QApplication::processEvents();
    const QImage shot = second->grab().toImage();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(screenshots::folder() + u"/help-window.png"_s));
    EXPECT_GT(screenshots::distinctColours(shot), 8) << "not blank";
    second->close();
    delete second;
}

} // namespace
} // namespace brevant
