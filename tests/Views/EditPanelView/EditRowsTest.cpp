// The small rows of the edit panel on their own, and the form's two layouts.
#include <QSignalSpy>

#include "Views/EditPanelView/EditPanelTestSupport.h"
#include "Views/FormControls/Forms.h"

namespace brevant::testing {
namespace {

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
    EXPECT_LE(preview.maximumHeight(), 2 * QFontMetrics(preview.font()).lineSpacing() + 4);
    preview.setMessage(QString(500, 'x'));
    EXPECT_EQ(preview.text().size(), 500);
}

TEST_F(EditRowsTest, TimeRowShowsHugeAndNegativeTimesSafely)
{
    double seconds = 1e300;
    TimeRow row(QStringLiteral("Start"), Binding<double>([&] { return seconds; }, [&](const double& v) { seconds = v; }));
    EXPECT_EQ(row.field()->text(), "0:00.00");
    seconds = -5;
    row.refresh();
    EXPECT_EQ(row.field()->text(), "0:00.00");
}

TEST_F(EditRowsTest, TimecodeRowFollowsTheRateUnlessFocused)
{
    double seconds = 3600.5;
    TimecodeRate rate(TimecodeRate::fps25);
    TimecodeRow row(QStringLiteral("Start"), Binding<double>([&] { return seconds; }, [&](const double& v) { seconds = v; }),
                    [&] { return rate; });
    EXPECT_EQ(row.field()->text(), "01:00:00:12");
    rate = TimecodeRate(TimecodeRate::fps30);
    row.refresh();
    EXPECT_EQ(row.field()->text(), "01:00:00:15");
}

TEST_F(EditPanelTest, FormStacksBelow520Wide)
{
    selectCue();
    view->resize(600, 900);
    QCoreApplication::processEvents();
    EXPECT_TRUE(trackForm().form()->isWide());
    view->resize(420, 900);
    QCoreApplication::processEvents();
    EXPECT_FALSE(trackForm().form()->isWide());
}

} // namespace
} // namespace brevant::testing
