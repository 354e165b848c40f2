/*
 * Lays out inspector forms, groups, headers and preset cards in shown widgets and compares the
 * resulting geometry, colours and texts with fixed numbers. Most checks need a show() and a run of
 * the event loop first, because layouts settle only then. Colours are checked either through the
 * accent a rule reports or by rendering onto black and comparing the blended pixel. Positions are
 * taken relative to a shared parent, so a change of margin, gap or minimum height shows up here as
 * a changed number.
 */
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "KitTestSupport.h"
#include "Views/FormControls/Forms.h"
#include "Views/Support/InheritedSettings.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

class FormContainers : public KitTest {};

// A plain row of a fixed height.
QWidget* fixedRow(int width, int height)
{
    auto* row = new QWidget;
    row->setFixedSize(width, height);
    return row;
}

TEST_F(FormContainers, InspectorFormSwitchesToTwoColumnsAtItsWidth)
{
    struct Case {
        int viewportWidth;
        bool wide;
    };
    // 520 and 519 lie on either side of the switch, so the pair pins the exact width; 800 and 300
    // cover the ranges beyond.
    for (const Case c : {Case{520, true}, Case{519, false}, Case{800, true}, Case{300, false}}) {
        InspectorForm form;
        auto* primary = new InspectorGroup(QStringLiteral("Timing"));
        primary->addRow(fixedRow(40, 24));
        auto* secondary = new InspectorGroup(QStringLiteral("Output"));
        secondary->addRow(fixedRow(40, 24));
        form.addPrimary(primary);
        form.addSecondary(secondary);
        // The vertical scroll bar takes its width from the viewport, so it is added to the form's
        // width. The viewport, not the form, decides the layout, and the assertion after the event
        // loop confirms that it got the wanted width.
        const int bar = form.verticalScrollBar()->sizeHint().width();
        form.resize(c.viewportWidth + bar, 400);
        form.show();
        QApplication::processEvents();
        ASSERT_EQ(form.viewport()->width(), c.viewportWidth);
        EXPECT_EQ(form.isWide(), c.wide) << c.viewportWidth;
        // A group's geometry is relative to its column, so it is shifted by the column's position
        // to make both groups comparable.
        const QRect p = primary->geometry().translated(form.primaryColumn()->pos());
        const QRect s = secondary->geometry().translated(form.secondaryColumn()->pos());
        if (c.wide) {
            EXPECT_EQ(p.top(), s.top());
            // QRect::right() is the last pixel inside, left + width - 1, so one is added to get
            // the true edge. The same holds for bottom() in the stacked case.
            EXPECT_EQ(s.left() - (p.right() + 1), 24);
            EXPECT_EQ(p.left(), 12);
        } else {
            EXPECT_EQ(p.left(), s.left());
            EXPECT_EQ(s.top() - (p.bottom() + 1), 16);
        }
    }
}

TEST_F(FormContainers, EmptySecondaryContentStillReservesItsColumn)
{
    InspectorForm form;
    auto* primary = new InspectorGroup(QStringLiteral("Timing"));
    // Nothing is added to the secondary side, yet the form must still split its width.
    form.addPrimary(primary);
    const int bar = form.verticalScrollBar()->sizeHint().width();
    form.resize(624 + bar, 300);
    form.show();
    QApplication::processEvents();
    ASSERT_TRUE(form.isWide());
    // A viewport of 624 less 24 for the two outer margins of 12 and 24 for the gap leaves 576, so
    // 288 for each column.
    EXPECT_EQ(form.primaryColumn()->width(), (624 - 24 - 24) / 2);
    EXPECT_EQ(form.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(FormContainers, GroupRuleTakesOverrideThenInheritedThenDefaultAccent)
{
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    auto* plain = new InspectorGroup(QStringLiteral("Plain"));
    auto* overridden = new InspectorGroup(QStringLiteral("Tinted"), std::nullopt, SystemColor::teal());
    stack->addWidget(plain);
    stack->addWidget(overridden);
    EXPECT_EQ(plain->rule()->accent(), Color::accent());
    // The accent is set after the groups were built, so this checks that a later change reaches
    // children already in place. The group with its own teal must ignore it.
    inherited::setInspectorAccent(&window, SystemColor::orange());
    EXPECT_EQ(plain->rule()->accent(), SystemColor::orange());
    EXPECT_EQ(overridden->rule()->accent(), SystemColor::teal());

    // A group moved under a window with another accent picks it up.
    QWidget other;
    inherited::setInspectorAccent(&other, SystemColor::pink());
    // setParent also hands ownership of the group to the other window.
    plain->setParent(&other);
    EXPECT_EQ(plain->rule()->accent(), SystemColor::pink());

    // Drawn at 90 % opacity over what lies beneath.
    overridden->resize(200, 60);
    QImage image(overridden->size(), QImage::Format_ARGB32_Premultiplied);
    // DrawChildren without DrawWindowBackground leaves the black fill in place, so the rule's
    // translucent teal blends with a known colour.
    image.fill(Qt::black);
    overridden->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QPoint onRule = overridden->rule()->geometry().center();
    EXPECT_TRUE(colourNear(QColor(image.pixel(onRule)), over(withOpacity(SystemColor::teal(), 0.9), Qt::black)));
}

TEST_F(FormContainers, GroupHeaderShowsNoteOnlyWhenGivenInUpperCase)
{
    GroupHeader plain(QStringLiteral("Fade"), std::nullopt);
    // Without a note no label is made at all, so callers must expect a null pointer here.
    EXPECT_EQ(plain.noteLabel(), nullptr);
    EXPECT_EQ(plain.titleLabel()->text(), QStringLiteral("FADE"));
    GroupHeader noted(QStringLiteral("Fade"), QStringLiteral("seconds"));
    noted.resize(300, 20);
    noted.show();
    QApplication::processEvents();
    EXPECT_EQ(noted.noteLabel()->text(), QStringLiteral("SECONDS"));
    // The header is 300 wide and right() counts the last pixel inside, so 299 means the note ends
    // flush with the trailing edge.
    EXPECT_EQ(noted.noteLabel()->geometry().right(), 299);
    EXPECT_EQ(noted.titleLabel()->font().letterSpacing(), 1);
}

TEST_F(FormContainers, RowsSitInFramesAtLeastTwentyFourHighSpacedByTheInheritedSpacing)
{
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* group = new InspectorGroup(QStringLiteral("Rows"));
    stack->addWidget(group);
    // The stretch takes up the spare height of the window, so the group keeps its own height and
    // its frames are not pulled apart.
    stack->addStretch(1);
    QWidget* small = fixedRow(40, 10);
    QWidget* tall = fixedRow(40, 40);
    auto* wide = new QWidget;
    // Unlike the fixed rows, this one may grow sideways, so it is expected to fill the group while
    // the small row stays 40 wide.
    wide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    wide->setFixedHeight(20);
    group->addRow(small);
    group->addRow(tall);
    group->addRow(wide);
    window.resize(300, 300);
    window.show();
    QApplication::processEvents();
    // Frames 24, 40 and 24 tall, touching; each row centred in its frame at the leading edge.
    const int first = small->y() - 7;
    EXPECT_EQ(tall->y(), first + 24);
    // The 20 high row has 2 pixels above it in its 24 high frame. In the same way the 10 high row
    // sits 7 down, (24 - 10) / 2, which is why 7 is taken off to find the top of the first frame.
    EXPECT_EQ(wide->y(), first + 24 + 40 + 2);
    EXPECT_EQ(small->x(), 0);
    EXPECT_EQ(small->width(), 40);
    EXPECT_EQ(wide->width(), group->width());
    // First row frame starts 4 DIPs under the rule.
    EXPECT_EQ(first + small->parentWidget()->y() - (group->rule()->geometry().bottom() + 1), 4);

    inherited::setInspectorRowSpacing(&window, 6);
    QApplication::processEvents();
    // One gap lies between the first frame and the tall one, so the new spacing moves it by 6
    // once; the 40 high row fills its frame and adds no offset.
    EXPECT_EQ(tall->y(), first + 24 + 6);
}

TEST_F(FormContainers, AWrappingRowSpansTheGroupWithTheHeightItsTextNeeds)
{
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* group = new InspectorGroup(QStringLiteral("Rows"));
    stack->addWidget(group);
    stack->addStretch(1);
    // Qt's preferred width for a wrapping label is narrower than the group.
    auto* label = new QLabel(QStringLiteral("Copies the show and its audio, with checksums, into a new folder for the "
                                            "backup computer, and says what it copied."));
    label->setWordWrap(true);
    group->addRow(label);
    group->addRow(fixedRow(40, 10));
    window.resize(600, 300);
    window.show();
    QApplication::processEvents();
    // If the label already preferred the full width, the next check would pass without the group
    // doing anything, so this is asserted first.
    ASSERT_LT(label->sizeHint().width(), group->width());
    EXPECT_EQ(label->width(), group->width());
    // The height is compared with what the text needs at the width really given, not at the
    // preferred width.
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "no line cut off";
}

TEST_F(FormContainers, PresetCardsWrapDetailAndShareTheTallestHeight)
{
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* shortCard = new PresetCard(QStringLiteral("Compact"), QStringLiteral("Times only"), false);
    auto* longCard = new PresetCard(QStringLiteral("Full"),
                                    QStringLiteral("Every cue with its lanes, sections, loops, notes and triggers, "
                                                   "one page per cue"),
                                    true);
    row->addWidget(shortCard);
    row->addWidget(longCard);
    window.resize(320, 10);
    window.adjustSize();
    // Wrapping text makes the height depend on the width, so the height is asked for at 320.
    // heightForWidth() is negative when a layout has no such dependency, and then the adjusted
    // height is kept.
    window.resize(320, window.heightForWidth(320) > 0 ? window.heightForWidth(320) : window.height());
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(shortCard->height(), longCard->height());
    EXPECT_EQ(shortCard->width(), longCard->width());
    // Index 1 relies on the order in which the card creates its labels, with the detail second.
    const QLabel* detail = longCard->findChildren<QLabel*>().at(1);
    EXPECT_GE(detail->height(), 2 * detail->fontMetrics().height()); // wrapped, not cut
    EXPECT_EQ(longCard->toolTip(),
              QStringLiteral("Every cue with its lanes, sections, loops, notes and triggers, one page per cue"));

    QSignalSpy clicks(shortCard, &QAbstractButton::clicked);
    QTest::mouseClick(shortCard, Qt::LeftButton, {}, QPoint(2, 2)); // a transparent corner
    EXPECT_EQ(clicks.count(), 1);

    // Becoming active must not change the card's size, or its neighbours would shift.
    const QSize before = shortCard->size();
    const auto cornerPixel = [&] {
        QImage image(shortCard->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        shortCard->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // The sample is taken at mid width, 4 pixels down, on the card's fill. White at 4 % over
        // black gives about 10 of 255 and at 12 % about 31, far enough apart to tell the two
        // states from each other.
        return QColor(image.pixel(shortCard->width() / 2, 4));
    };
    EXPECT_TRUE(colourNear(cornerPixel(), over(QColor::fromRgbF(1, 1, 1, 0.04f), Qt::black)));
    shortCard->setActive(true);
    EXPECT_TRUE(colourNear(cornerPixel(), over(QColor::fromRgbF(1, 1, 1, 0.12f), Qt::black)));
    EXPECT_EQ(shortCard->size(), before);
}

} // namespace
