/*
 * Checks the stage display view without showing it: its layout arithmetic, the pixels it paints
 * and its quick menu. The tests fill a rig with cues and panel settings, let a view paint into an
 * image at the rig's clock time, and measure lit or coloured pixels in that image. Rectangles for
 * the measuring come from the view's current layout, so the widget is first resized to the size of
 * the image. Panel changes go through the rig's settings, which the view reads and the quick menu
 * writes back.
 */
#include <QAction>
#include <QDir>
#include <QFontMetricsF>
#include <QMenu>

#include "Models/Cue/Track.h"
#include "Views/Screenshots.h"
#include "StageViewRig.h"
#include "Views/Theme/Theme.h"

namespace brevant {
namespace {

using testing::litBounds;
using testing::pixelsNear;
using testing::renderView;
using testing::StageViewRig;
using P = StagePanel;

class StageDisplayViewTest : public KitTest {};

// Keeps a rendering for people to look at. The result of the write is ignored, so a failed save
// does not fail a test.
void save(const QImage& image, const QString& name)
{
    image.save(screenshots::folder() + "/" + name + ".png");
}

// The end is left unset, so the section is open and runs on to the next one.
Section stageSection(const std::string& name, double at, std::optional<std::string> colour = std::nullopt)
{
    Section s;
    s.name = name;
    s.timeSeconds = at;
    s.colorHex = std::move(colour);
    return s;
}

// Changes only the on flags and stores the list in one call; order, sizes and links stay as they
// were. An empty list switches every panel off.
void onlyPanels(StageDisplaySettings& settings, std::initializer_list<P> shown)
{
    auto list = settings.panels();
    for (auto& c : list)
        c.isOn = std::find(shown.begin(), shown.end(), c.panel) != shown.end();
    settings.setPanels(list);
}

TEST_F(StageDisplayViewTest, PaddingSpacingAndPlacementsFollowTheSize)
{
    const auto rows = StageLayout::rows(StagePanelConfig::defaults());
    // The padding is 0.04 of the shorter side, 0.04 × 560 = 22.4, and the spacing 0.6 of the
    // padding, 13.44.
    const auto window = StageDisplayView::layoutFor(rows, 900, 560);
    EXPECT_DOUBLE_EQ(window.padding, 22.4);
    EXPECT_DOUBLE_EQ(window.spacing, 13.44);
    ASSERT_EQ(window.placements.size(), 5u);
    // The same rows placed in what the padding leaves: 900 - 44.8 = 855.2 by 560 - 44.8 = 515.2.
    // The view's rectangles must be these, shifted by the padding.
    const auto inner = StageLayout::place(rows, 855.2, 515.2, 13.44);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        EXPECT_DOUBLE_EQ(window.placements[i].rect.x, inner[i].rect.x + 22.4);
        EXPECT_DOUBLE_EQ(window.placements[i].rect.y, inner[i].rect.y + 22.4);
        EXPECT_DOUBLE_EQ(window.placements[i].rect.width, inner[i].rect.width);
    }
    // Both widths give 0.04 × 180 = 7.2, since the height of 180 is never the longer side.
    for (const double width : {180.0, 500.0}) {
        const auto preview = StageDisplayView::layoutFor(rows, width, 180);
        EXPECT_DOUBLE_EQ(preview.padding, 7.2) << width;
        EXPECT_DOUBLE_EQ(preview.spacing, 7.2 * 0.6) << width;
    }
    // 0.04 × 60 would be 2.4; the padding does not go below 4.
    EXPECT_DOUBLE_EQ(StageDisplayView::layoutFor(rows, 60, 90).padding, 4);
    // Padding of 4 on both sides uses up a width of 8, so no panel is placed.
    EXPECT_TRUE(StageDisplayView::layoutFor(rows, 8, 90).placements.empty());
    // The hint is a twentieth of the height, 28 for 560, but at least 11: a height of 200 would
    // give 10.
    EXPECT_DOUBLE_EQ(StageDisplayView::emptyHintFontSize(560), 28);
    EXPECT_DOUBLE_EQ(StageDisplayView::emptyHintFontSize(200), 11);
}

TEST_F(StageDisplayViewTest, PaintsEveryPanelInItsRectangle)
{
    // The cue has data for all six panels, so an empty rectangle means a panel that was not
    // painted.
    StageViewRig rig;
    Track cue;
    cue.name = "Opening Number";
    cue.duration = 120;
    cue.endSeconds = 120;
    cue.sections = {stageSection("Intro", 0, "#FF2D55"), stageSection("Verse", 30)};
    Note note;
    note.name = "Watch the conductor";
    note.body = "Lights go down on the downbeat";
    cue.timelineNotes = {note};
    Track next;
    next.name = "Finale";
    rig.setCues({cue, next});
    onlyPanels(rig.stage, {P::cueName, P::countdown, P::section, P::note, P::nextCue, P::timecode});
    auto view = rig.makeView();
    const QSize size(900, 560);
    const auto image = renderView(*view, size, rig.now());
    save(image, "stage-display-900x560");
    // The image was painted at a size passed in; the widget needs the same size for currentLayout
    // to match it.
    view->resize(size);
    for (const auto& placement : view->currentLayout().placements) {
        const QRect rect =
            QRectF(placement.rect.x, placement.rect.y, placement.rect.width, placement.rect.height).toRect();
        const QRect lit = litBounds(image, rect);
        EXPECT_FALSE(lit.isEmpty()) << stagePanelRawValue(placement.panel);
        // The caption sits above the value: something is drawn in the upper half.
        EXPECT_LT(lit.top(), rect.center().y()) << stagePanelRawValue(placement.panel);
    }
    // Outside the padded area nothing is drawn.
    const auto padding = view->currentLayout().padding;
    // Looks at the top band only. The padding of 22.4 is cut to 22, less one row for soft edges,
    // so rows 0 to 20 must be dark.
    EXPECT_TRUE(litBounds(image, QRect(0, 0, size.width(), static_cast<int>(padding) - 1)).isEmpty());
    // The section has its own colour; the countdown of a cue that is not loaded is secondary.
    EXPECT_GT(pixelsNear(image, QRect(QPoint(0, 0), size), QColor(0xFF, 0x2D, 0x55)), 50);

    // The small preview is only checked for not being blank.
    auto preview = rig.makeView(true);
    const auto small = renderView(*preview, QSize(320, 180), rig.now());
    save(small, "stage-display-preview");
    EXPECT_FALSE(litBounds(small, QRect(0, 0, 320, 180)).isEmpty());
}

TEST_F(StageDisplayViewTest, NoteBodyLinesStandApartByAFiftiethOfThePanel)
{
    StageViewRig rig;
    Track cue;
    cue.name = "Cue";
    cue.duration = 60;
    cue.endSeconds = 60;
    Note note;
    // Capitals without dots or descenders: each line makes one unbroken run of lit rows, so runs
    // can be counted as lines.
    note.body = "ONE\nTWO\nTHREE";
    cue.timelineNotes = {note};
    rig.setCues({cue});
    onlyPanels(rig.stage, {P::note});
    auto view = rig.makeView();
    const QSize size(900, 560);
    const auto image = renderView(*view, size, rig.now());
    view->resize(size);
    ASSERT_EQ(view->currentLayout().placements.size(), 1u);
    const auto& r = view->currentLayout().placements[0].rect;
    const QRect panel = QRectF(r.x, r.y, r.width, r.height).toRect();
    // Rows holding ink, as runs: the caption, then the three body lines.
    std::vector<int> runTops;
    // A run starts where a lit row follows a dark one; only its first row is stored.
    bool inRun = false;
    for (int y = panel.top(); y <= panel.bottom(); ++y) {
        const bool lit = !litBounds(image, QRect(panel.left(), y, panel.width(), 1)).isEmpty();
        if (lit && !inRun)
            runTops.push_back(y);
        inRun = lit;
    }
    // Anything but four runs would make the indices below refer to the wrong lines.
    ASSERT_EQ(runTops.size(), 4u);
    QFont body = Font::make(100, FontWeight::regular, Font::Design::standard, true);
    // The body type is 0.19 of the panel height, at least 9. The font is made at 100 and scaled: a
    // height of 515.2 gives 97.9.
    body.setPointSizeF(body.pointSizeF() * std::max(0.19 * r.height, 9.0) / 100.0);
    // The natural line spacing plus 0.02 of the height, about 10.3 for 515.2. Run 0 is the
    // caption, so the pitch is measured from run 1 on.
    const double pitch = QFontMetricsF(body).lineSpacing() + 0.02 * r.height;
    EXPECT_NEAR(runTops[2] - runTops[1], pitch, 2.5); // whole-pixel line heights; 10 px apart without
    EXPECT_NEAR(runTops[3] - runTops[2], pitch, 2.5);
}

TEST_F(StageDisplayViewTest, EmptyHintIsCentredInTheView)
{
    StageViewRig rig;
    // With no panel on, the view paints its hint instead.
    onlyPanels(rig.stage, {});
    auto view = rig.makeView();
    const QSize size(900, 560);
    const auto image = renderView(*view, size, rig.now());
    const QRect lit = litBounds(image, QRect(QPoint(0, 0), size));
    ASSERT_FALSE(lit.isEmpty());
    // Centred on (450, 280), not shifted by the padding (22.4) to the right and down.
    EXPECT_NEAR(lit.center().x(), 450, 4);
    EXPECT_NEAR(lit.center().y(), 280, 6);
    EXPECT_GT(lit.width(), 400); // 28-point type
    // Secondary colour: no pixel brighter than the secondary label over black.
    int brightest = 0;
    for (int y = lit.top(); y <= lit.bottom(); ++y)
        for (int x = lit.left(); x <= lit.right(); ++x)
            brightest = std::max(brightest, qGray(image.pixel(x, y)));
    // The label colour is blended over black first, as it appears on the display. Bounds on both
    // sides catch a colour too dim as well as one too bright.
    EXPECT_LE(brightest, qGray(composited(Color::secondaryLabel(), Qt::black).rgb()) + 3);
    EXPECT_GE(brightest, qGray(composited(Color::secondaryLabel(), Qt::black).rgb()) - 3);

    // Switching one panel on replaces the hint by that panel filling the inner area.
    rig.stage.binding(P::note).member(&StagePanelConfig::isOn).set(true);
    view->resize(size);
    const auto& layout = view->currentLayout();
    ASSERT_EQ(layout.placements.size(), 1u);
    // A panel alone gets the solo mark and all the space inside the padding: 900 - 2 × 22.4 =
    // 855.2 wide.
    EXPECT_TRUE(layout.placements[0].solo);
    EXPECT_DOUBLE_EQ(layout.placements[0].rect.width, 855.2);
    EXPECT_DOUBLE_EQ(layout.placements[0].rect.height, 515.2);
}

TEST_F(StageDisplayViewTest, QuickMenuSwitchesPanelsAndThePreviewHasNone)
{
    StageViewRig rig;
    // A preset sets order and on flags to a known state, on which the titles and triggers below
    // rely.
    rig.stage.applyPreset(StageDisplaySettings::Preset::control);
    auto view = rig.makeView();
    auto menu = view->makeQuickMenu();
    ASSERT_TRUE(menu);
    const auto actions = menu->actions();
    // Six panels, a separator and the entry for the settings window.
    ASSERT_EQ(actions.size(), 8);
    QStringList titles;
    for (int i = 0; i < 6; ++i) {
        titles << actions[i]->text();
        EXPECT_TRUE(actions[i]->isCheckable());
        // Menu entries follow the order of the settings' panels, so one index serves both lists.
        EXPECT_EQ(actions[i]->isChecked(), rig.stage.panels()[static_cast<std::size_t>(i)].isOn);
    }
    EXPECT_EQ(titles, (QStringList{"Timecode", "Countdown", "Next Cue", "Cue Name", "Section", "Note"}));
    EXPECT_TRUE(actions[6]->isSeparator());
    EXPECT_EQ(actions[7]->text(), QString::fromUtf8("Configure Stage Display\u2026"));

    actions[0]->trigger(); // timecode off
    EXPECT_FALSE(rig.stage.binding(P::timecode).get().isOn);
    actions[4]->trigger(); // section on
    EXPECT_TRUE(rig.stage.binding(P::section).get().isOn);
    // Both switches must have reached the stored settings too: the saved JSON decodes to the same
    // list.
    EXPECT_EQ(decodeStageLayout(*rig.app.settings.jsonValue("stageDisplay.panels")), rig.stage.panels());

    EXPECT_FALSE(rig.makeView(true)->makeQuickMenu());
}

} // namespace
} // namespace brevant
