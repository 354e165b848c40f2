// Every page of the edit panel at the narrowest the main window's split leaves it: no text cut
// short that the forms do not cut by design, no symbol asked for that is not drawn.
#include <QPushButton>

#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/EditPanelView/ItemForms/SectionForm.h"
#include "Views/EditPanelView/Lanes/LaneForm.h"
#include "Views/EditPanelView/Lanes/LanesPage.h"
#include "Views/MainWindow/MainWindowMath.h"
#include "Views/TextFit.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/TimelineEdits.h"

namespace brevant::testing {
namespace {

// Replaces the base fixture's view by one at the minimum width, with one cue that holds a section.
// The cue has no usable beat grid but asks for jumps quantized to sections.
class EditPanelTextFit : public EditPanelTest {
protected:
    void SetUp() override
    {
        EditPanelTest::SetUp();
        // The first view is destroyed before the second is built, so the state does not have two
        // panels following it.
        view.reset();
        // Routing is reported as available, and the keys and the prompter are passed in as well,
        // which the base fixture leaves out.
        EditPanelView::Parts parts{rig->state(),        rig->engine(),      rig->app.store,  &rig->timecode,    [] {},
                                   [] {
                                       return true; }, [](const Uuid&) {}, rig->keys.get(), &rig->app.prompter};
        view = std::make_unique<EditPanelView>(std::move(parts));
        view->resize(int(mainwindow::contextPanelMinimum), 700);
        view->show();
        QCoreApplication::processEvents();
        cue = rig->addCues({"Opener"})[0];
        rig->editTrack(cue, [](Track& t) {
            t.beatgridEnabled = false;
            t.sectionJumpQuantize = JumpQuantize::section;
        });
        // The result is dereferenced directly, so the cue must exist by then. 2 s lies inside the
        // cue's audio.
        section = *TimelineEdits(state()).addSection(cue, 2, std::nullopt, std::string("Verse"));
        state().selection().setSelectedTrackID(cue);
        rig->closeStep();
    }
    // Closes the undo step, runs the posted updates, forces the layout and then runs whatever the
    // layout posted. Measuring sooner could see the sizes of the previous page.
    void settle()
    {
        rig->closeStep();
        QCoreApplication::processEvents();
        if (QLayout* layout = view->layout())
            layout->activate();
        QCoreApplication::processEvents();
    }
    Uuid cue, section;
};

// Visits three pages by selection, in the order of the table, and looks for cut texts on each and
// for missing symbols over all of them.
TEST_F(EditPanelTextFit, EveryPageAtTheNarrowestPanelShowsItsTextsWhole)
{
    // Has to exist before the first page is shown, because its names are read once after the loop
    // and stand for all pages.
    const textfit::MissingGlyphs glyphs;
    // `show` changes the selection and `shown` tells by the form's class whether the panel really
    // went there.
    struct Page {
        const char* name;
        std::function<void()> show;
        std::function<bool()> shown;
    };
    const std::vector<Page> pages{
        {"section form", [&] { state().selection().setSelectedSectionID(section); },
         [&] { return dynamic_cast<SectionForm*>(view->page()) != nullptr; }},
        {"lane form",
         [&] {
             // The section of the page before is still selected and has to be cleared for the lane
             // to become the subject.
             state().selection().setSelectedSectionID(std::nullopt);
             state().selection().setEditPanelSection(EditPanelSection::lanes);
             state().selection().setSelectedLaneID(rig->track(cue).lanes[0].id);
         },
         [&] { return dynamic_cast<LaneForm*>(view->page()) != nullptr; }},
        {"lanes page",
         [&] {
             state().selection().setSelectedSectionID(std::nullopt);
             // Clears the lane too; while it is selected the panel shows its form and not the
             // list.
             state().selection().setSelectedLaneID(std::nullopt);
             state().selection().setEditPanelSection(EditPanelSection::lanes);
         },
         [&] { return dynamic_cast<LanesPage*>(view->page()) != nullptr; }},
    };
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        page.show();
        settle();
        // Stops here if the wrong page is up, since measuring that one would prove nothing about
        // the page in the trace.
        ASSERT_TRUE(page.shown());
        // Compares a list with an empty text rather than a count, so a failure prints the texts
        // that do not fit.
        EXPECT_EQ(textfit::listed(textfit::unfitTexts(view.get())), "");
    }
    EXPECT_EQ(textfit::listed(glyphs.names()), "");
}

TEST_F(EditPanelTextFit, LaneButtonsCarryTheirSymbolsAndTheCaptionStandsClearOfTheLastRow)
{
    state().selection().setEditPanelSection(EditPanelSection::lanes);
    settle();
    auto* page = dynamic_cast<LanesPage*>(view->page());
    ASSERT_NE(page, nullptr);
    // Buttons are found by their caption, so the ellipsis must match the one on the button. It is
    // not ASCII, hence the conversion from UTF-8.
    for (const char* name : {"Add Lane", "Routing…"}) {
        QPushButton* found = nullptr;
        for (QPushButton* button : page->findChildren<QPushButton*>())
            if (button->text() == QString::fromUtf8(name))
                found = button;
        ASSERT_NE(found, nullptr) << name;
        EXPECT_FALSE(found->icon().isNull()) << name;
    }
    const auto rows = page->rows();
    ASSERT_FALSE(rows.empty());
    QLabel* caption = nullptr;
    for (QLabel* label : page->findChildren<QLabel*>())
        if (label->text().startsWith(QStringLiteral("Lanes are the same in every cue.")))
            caption = label;
    ASSERT_NE(caption, nullptr);
    // The row and the caption can have different parents, so both rectangles are moved into the
    // page's coordinates before they are compared.
    const QRect lastRow(rows.back()->mapTo(page, QPoint(0, 0)), rows.back()->size());
    const QRect text = caption->contentsRect().translated(caption->mapTo(page, QPoint(0, 0)));
    // `QRect::bottom` is the last row of pixels inside the rectangle. If the last lane row ends at
    // 99, the caption must start at 103 or below, which leaves three clear pixels.
    EXPECT_GE(text.top() - lastRow.bottom(), 4);

    state().selection().setSelectedLaneID(rig->track(cue).lanes[0].id);
    settle();
    // Selecting a lane replaces the page, so the lanes page and the rows fetched above must not be
    // used from here on.
    auto* form = dynamic_cast<LaneForm*>(view->page());
    ASSERT_NE(form, nullptr);
    QPushButton* reset = form->findChild<QPushButton*>(QStringLiteral("resetLane"));
    ASSERT_NE(reset, nullptr);
    // A single "&" in a button's text marks a shortcut letter, so a visible one is stored doubled.
    // The replacement turns the stored text into what is drawn.
    EXPECT_EQ(reset->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
              QStringLiteral("Reset Placement & Level"));
    EXPECT_FALSE(reset->icon().isNull());
}

} // namespace
} // namespace brevant::testing
