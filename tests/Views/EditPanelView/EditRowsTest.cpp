// The small rows of the edit panel on their own, and the form's two layouts.
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>

#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/FormControls/Chips.h"
#include "Views/FormControls/Forms.h"
#include "Views/FormControls/Rows.h"

namespace brevant::testing {
namespace {

// These tests build single rows and pieces of the form by hand and check what they show, how tall
// they may grow and how they dim. Values live in local variables that a Binding reads and writes,
// so a test changes the variable, calls refresh() and reads the field again, with no application
// state behind it. The colour test puts several pieces in one form and compares palettes before,
// during and after disabling. The layout test at the end uses the full panel of EditPanelTest
// instead.
class EditRowsTest : public KitTest {};

TEST_F(EditRowsTest, DeleteButtonActsOnceAtOnce)
{
    int runs = 0;
    DeleteButton button(QStringLiteral("Delete Note"), [&] { ++runs; });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(runs, 1);
    EXPECT_GT(button.sizeHint().width(), QFontMetrics(button.font()).horizontalAdvance("Delete Note"));
}

TEST_F(EditRowsTest, MessagePreviewIsSelectableAndCutAfterTwoLines)
{
    MessagePreview preview(QStringLiteral("/cue/1/go 0.5"));
    EXPECT_TRUE(preview.textInteractionFlags() & Qt::TextSelectableByMouse);
    // Two lines of text plus at most 4 pixels of margin.
    EXPECT_LE(preview.maximumHeight(), 2 * QFontMetrics(preview.font()).lineSpacing() + 4);
    // The cut is made by height alone: the label still holds the full 500 characters, so a
    // selection can reach beyond what is visible.
    preview.setMessage(QString(500, 'x'));
    EXPECT_EQ(preview.text().size(), 500);
}

TEST_F(EditRowsTest, TimeRowShowsHugeAndNegativeTimesSafely)
{
    // Far too large for a readable time, so the row falls back to zero, the same text it gives for
    // -5 below.
    double seconds = 1e300;
    TimeRow row(QStringLiteral("Start"),
                Binding<double>([&] { return seconds; }, [&](const double& v) { seconds = v; }));
    EXPECT_EQ(row.field()->text(), "0:00.00");
    seconds = -5;
    row.refresh();
    EXPECT_EQ(row.field()->text(), "0:00.00");
}

TEST_F(EditRowsTest, TimecodeRowFollowsTheRateUnlessFocused)
{
    double seconds = 3600.5;
    TimecodeRate rate(TimecodeRate::fps25);
    TimecodeRow row(QStringLiteral("Start"),
                    Binding<double>([&] { return seconds; }, [&](const double& v) { seconds = v; }),
                    [&] { return rate; });
    // The half second is 12.5 frames at 25 fps and shows as frame 12, so a started frame is not
    // rounded up.
    EXPECT_EQ(row.field()->text(), "01:00:00:12");
    // The row holds a function that returns the rate, not a copy, but it asks again only on
    // refresh(). At 30 fps the same half second is exactly 15 frames.
    rate = TimecodeRate(TimecodeRate::fps30);
    row.refresh();
    EXPECT_EQ(row.field()->text(), "01:00:00:15");
}

// Pieces the kit draws in a colour of their own: each must dim with the form around it.
TEST_F(EditRowsTest, FixedColourLabelsDimWithTheirForm)
{
    QWidget form;
    auto* column = new QVBoxLayout(&form);
    QLabel* caption = makeLabel(QStringLiteral("Caption"), Font::caption(), Color::secondaryLabel());
    auto* header = new GroupHeader(QStringLiteral("Level"), QStringLiteral("Automation active"));
    auto* readout = new ReadoutRow(QStringLiteral("Length"), QStringLiteral("0:10.00"));
    auto* glyph = new PaintedView([](QPainter&, const QRectF&, const QColor&) {}, QSize(10, 10));
    glyph->setForeground(Color::marker());
    for (QWidget* w : {static_cast<QWidget*>(caption), static_cast<QWidget*>(header), static_cast<QWidget*>(readout),
                       static_cast<QWidget*>(glyph)})
        column->addWidget(w);
    struct Piece {
        const char* name;
        const QWidget* widget;
        QColor colour;
    };
    // The expected colours are the undimmed ones, so the same table serves the enabled, disabled
    // and re-enabled checks.
    const std::vector<Piece> pieces{{"caption", caption, Color::secondaryLabel()},
                                    {"group title", header->titleLabel(), foregroundColor(Foreground::secondary)},
                                    {"group note", header->noteLabel(), foregroundColor(Foreground::tertiary)},
                                    {"readout", readout->readout(), Color::secondaryLabel()},
                                    {"glyph", glyph, Color::marker()}};
    const auto shown = [](const QWidget* w) { return w->palette().color(QPalette::WindowText); };
    form.show();
    for (const Piece& piece : pieces)
        EXPECT_EQ(shown(piece.widget), piece.colour) << piece.name;
    formEnabled(&form, false);
    for (const Piece& piece : pieces) {
        // Dimming touches only the opacity, which drops to 0.35 of the piece's own: an opaque
        // colour ends near 0.35, one at 0.6 near 0.21.
        EXPECT_EQ(shown(piece.widget).rgb(), piece.colour.rgb()) << piece.name;
        EXPECT_NEAR(shown(piece.widget).alphaF(), piece.colour.alphaF() * 0.35, 0.01) << piece.name;
    }
    // The original colour has to come back exactly. A piece that scaled its current colour instead
    // of its own would stay dim here.
    formEnabled(&form, true);
    for (const Piece& piece : pieces)
        EXPECT_EQ(shown(piece.widget), piece.colour) << piece.name;
}

TEST_F(EditPanelTest, FormStacksBelow520Wide)
{
    selectCue();
    view->resize(600, 900);
    // The resize reaches the layout through events, so they must run before the form is asked
    // which layout it uses.
    QCoreApplication::processEvents();
    EXPECT_TRUE(trackForm().form()->isWide());
    view->resize(420, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(trackForm().form()->isWide());
}

} // namespace
} // namespace brevant::testing
