/*
 * Checks empty views, section headers, map key labels and map badges against exact geometry, texts
 * and pixels. Widgets are sized and shown, and the event loop is run, before their first geometry
 * is read, because layouts take effect through events. Badge looks are first computed as plain
 * values from the MIDI and key fakes, then followed into overlays on real buttons and into painted
 * images. The fakes hold the map mode, the learning target and the learned keys, so a test changes
 * them and reads the look again.
 */
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "FakeMapSources.h"
#include "KitTestSupport.h"
#include "Views/FormControls/Placeholders.h"
#include "Views/Theme/Theme.h"

using namespace brevant;

namespace {

class Placeholders : public KitTest {};

TEST_F(Placeholders, EmptyStateStacksSymbolTitleAndCaptionInTheMiddle)
{
    // With a title alone, the symbol and caption accessors return null, so callers have to test
    // them. The title then takes the middle of the 300 by 200 view, at (150, 100), with 1 pixel
    // allowed for rounding.
    EmptyStateView bare(QStringLiteral("No cue selected"));
    bare.resize(300, 200);
    bare.show();
    QApplication::processEvents();
    EXPECT_EQ(bare.symbolView(), nullptr);
    EXPECT_EQ(bare.captionLabel(), nullptr);
    EXPECT_NEAR(bare.titleLabel()->geometry().center().x(), 150, 1);
    EXPECT_NEAR(bare.titleLabel()->geometry().center().y(), 100, 1);

    EmptyStateView full(QStringLiteral("No cues"), QStringLiteral("Drop audio files here"), QStringLiteral("waveform"));
    full.resize(300, 200);
    full.show();
    QApplication::processEvents();
    const QRect symbol = full.symbolView()->geometry();
    const QRect title = full.titleLabel()->geometry();
    const QRect caption = full.captionLabel()->geometry();
    EXPECT_LT(symbol.bottom(), title.top());
    EXPECT_LT(title.bottom(), caption.top());
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a symbol ending on
    // row 79 and a title starting on row 88 have 8 free rows between them.
    EXPECT_EQ(title.top() - symbol.bottom() - 1, 8);
    EXPECT_EQ(full.titleLabel()->palette().color(QPalette::WindowText), Color::secondaryLabel());
}

TEST_F(Placeholders, SectionHeaderIsThirtyTwoHighWithUpperCaseTitle)
{
    SectionHeader plain(QStringLiteral("Cues"));
    SectionHeader valued(QStringLiteral("Cues"), QStringLiteral("12"));
    // The 80 asked for must not win over the header's own height of 32. Both forms share the
    // height, the upper-case title and the left margin of 12.
    for (SectionHeader* header : {&plain, &valued}) {
        header->resize(300, 80);
        header->show();
        QApplication::processEvents();
        EXPECT_EQ(header->height(), 32);
        EXPECT_EQ(header->titleLabel()->text(), QStringLiteral("CUES"));
        EXPECT_EQ(header->titleLabel()->x(), 12);
    }
    EXPECT_FALSE(plain.trailingLabel()->isVisible());
    EXPECT_TRUE(valued.trailingLabel()->isVisible());
    // QRect::right() is the last column inside, so a margin of 12 in a width of 300 puts it at
    // 287.
    EXPECT_EQ(valued.trailingLabel()->geometry().right(), 300 - 12 - 1);
    QImage image(plain.size(), QImage::Format_ARGB32_Premultiplied);
    plain.render(&image);
    // Column 200 at mid-height lies right of the short title, and the trailing label is hidden
    // here, so the pixel shows the bare background.
    EXPECT_TRUE(colourNear(QColor(image.pixel(200, 16)), Color::appBar()));
}

TEST_F(Placeholders, MapKeyLabelShrinksThenCutsInTheMiddle)
{
    const MapKeyLabelFit fits = fitMapKeyLabel(QStringLiteral("N60"), 80);
    EXPECT_EQ(fits.text, QStringLiteral("N60"));
    EXPECT_EQ(fits.scale, 1);
    const QString longText = QStringLiteral("Num Clear Page Down");
    const MapKeyLabelFit squeezed = fitMapKeyLabel(longText, 30);
    // Shrinking stops at 0.7. A text still too wide at that scale loses its middle to an ellipsis
    // (U+2026) and keeps its first and last letters.
    EXPECT_EQ(squeezed.scale, 0.7);
    EXPECT_TRUE(squeezed.text.contains(QChar(0x2026)));
    EXPECT_TRUE(squeezed.text.startsWith(QLatin1Char('N')));
    EXPECT_TRUE(squeezed.text.endsWith(QLatin1Char('n')));
}

TEST_F(Placeholders, BadgesFollowMapModeLearningAndMappings)
{
    FakeMidi midi;
    FakeKeys keys;
    const Uuid cue = Uuid::random();
    const Uuid otherCue = Uuid::random();
    // These lambdas compute the look anew on each call, so every expectation sees the fakes as
    // they are at that moment.
    const auto midiGo = [&] { return midiMapBadgeLook(midi, ShowAction::go); };
    const auto keyGo = [&] { return keyMapBadgeLook(keys, KeyBadgeTarget::action(ShowAction::go)); };
    const auto keyCue = [&] { return keyMapBadgeLook(keys, KeyBadgeTarget::cue(cue)); };
    const auto midiCue = [&] { return midiTrackMapBadgeLook(midi, cue); };

    // Map mode off: nothing, whatever is learned.
    midi.learn(ShowAction::go, MidiKey{MidiKey::Kind::note, 0, 60});
    keys.learn(ShowAction::go, "g");
    EXPECT_EQ(midiGo(), MapBadgeLook{});
    EXPECT_EQ(keyGo(), MapBadgeLook{});

    midi.setMapMode(true);
    keys.setMapMode(true);
    EXPECT_EQ(midiGo(), (MapBadgeLook{true, false, QStringLiteral("N60")}));
    // Nothing is learned for stop yet, so its badge appears without a label.
    EXPECT_EQ(midiMapBadgeLook(midi, ShowAction::stop), (MapBadgeLook{true, false, std::nullopt}));
    EXPECT_EQ(keyGo(), (MapBadgeLook{true, false, QStringLiteral("G")}));

    midi.beginLearning(ShowAction::go);
    EXPECT_TRUE(midiGo().learning);
    midi.beginLearning(ShowAction::go); // a second call cancels
    EXPECT_FALSE(midiGo().learning);
    // The label takes the last number of the key: 7 gives CC7, and the 3 before it does not
    // appear.
    midi.learn(ShowAction::stop, MidiKey{MidiKey::Kind::cc, 3, 7});
    EXPECT_EQ(midiMapBadgeLook(midi, ShowAction::stop).label, QStringLiteral("CC7"));

    // A cue's key badge never shows the key, a learned cue key included.
    keys.beginLearning(KeyBadgeTarget::cue(cue));
    EXPECT_EQ(keyCue(), (MapBadgeLook{true, true, std::nullopt}));
    EXPECT_FALSE(keyMapBadgeLook(keys, KeyBadgeTarget::cue(otherCue)).learning);
    // A section target built from the same id is still a different target, so learning the cue
    // must not light it up.
    EXPECT_FALSE(keyMapBadgeLook(keys, KeyBadgeTarget::section(cue, cue)).learning);

    midi.beginLearningTrack(cue);
    EXPECT_EQ(midiCue(), (MapBadgeLook{true, true, std::nullopt}));
    EXPECT_FALSE(midiTrackMapBadgeLook(midi, otherCue).learning);
}

TEST_F(Placeholders, BadgeOverlaysRepaintOnChangesAndLetClicksThrough)
{
    FakeMidi midi;
    QWidget window;
    auto* stack = new QVBoxLayout(&window);
    auto* first = new QPushButton(QStringLiteral("GO"));
    auto* second = new QPushButton(QStringLiteral("GO too"));
    first->setFixedSize(60, 30);
    second->setFixedSize(60, 30);
    stack->addWidget(first);
    stack->addWidget(second);
    // Two controls carry a badge for the same action, to show that one change reaches both.
    MapBadge* firstBadge = attachMidiMapBadge(first, midi, ShowAction::go);
    MapBadge* secondBadge = attachMidiMapBadge(second, midi, ShowAction::go);
    window.show();
    QApplication::processEvents();
    EXPECT_FALSE(firstBadge->isVisible());
    EXPECT_TRUE(firstBadge->testAttribute(Qt::WA_TransparentForMouseEvents));

    midi.setMapMode(true);
    // No events are processed after setMapMode, so the badge has to react within the call itself.
    EXPECT_TRUE(firstBadge->isVisible());
    EXPECT_EQ(firstBadge->geometry(), first->rect());
    midi.beginLearning(ShowAction::go);
    EXPECT_TRUE(firstBadge->look().learning);
    EXPECT_TRUE(secondBadge->look().learning);

    // The learning outline is 2 DIPs of marker at the control's edge.
    const QImage image = paintedImage({60, 30}, Qt::black,
                                      [&](QPainter& p) { paintMapBadge(p, QRectF(0, 0, 60, 30), firstBadge->look()); });
    EXPECT_TRUE(colourNear(QColor(image.pixel(30, 0)), Color::marker()));
    EXPECT_TRUE(colourNear(QColor(image.pixel(30, 1)), Color::marker()));
    // The marker covers rows 0 and 1. By row 3 the black ground must be back.
    EXPECT_TRUE(colourNear(QColor(image.pixel(30, 3)), Qt::black));
    const QImage normal = paintedImage({60, 30}, Qt::black, [&](QPainter& p) {
        paintMapBadge(p, QRectF(0, 0, 60, 30), MapBadgeLook{true, false, QStringLiteral("N60")});
    });
    // Outside learning the outline is one row of accent at 0.85 opacity, and row 1 is black
    // already.
    EXPECT_TRUE(colourNear(QColor(normal.pixel(30, 0)), over(withOpacity(Color::accent(), 0.85), Qt::black)));
    EXPECT_TRUE(colourNear(QColor(normal.pixel(30, 1)), Qt::black));
    EXPECT_TRUE(colourNear(QColor(normal.pixel(8, 26)), Qt::black)); // the label sits at the bottom centre only

    QSignalSpy clicks(first, &QPushButton::clicked);
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(30, 15));
    EXPECT_EQ(clicks.count(), 1);

    midi.setMapMode(false);
    EXPECT_FALSE(firstBadge->isVisible());
    EXPECT_FALSE(secondBadge->isVisible());

    first->setFixedSize(90, 40);
    QApplication::processEvents();
    // The badge is hidden by now, yet it must still follow its control's new size, or it would be
    // misplaced when map mode returns.
    EXPECT_EQ(firstBadge->geometry(), first->rect());
}

} // namespace
