/*
 * Checks the planning behind the printed sheet: column widths, line counts, row heights and the
 * pages they lead to. The plan works with counted heights before anything is drawn, so the tests
 * compare quick line counts with the full text layout and, at the end, planned heights with
 * painted pixels. A count that is too low would let text run over what follows. Widths and heights
 * are in points, and a GUI application must exist before fonts are measured.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include <QImage>
#include <QPainter>

#include "App/CueSheet/CueSheetPDF.h"
#include "App/CueSheet/EventText.h"
#include "App/CueSheet/PageViews.h"
#include "CueSheetFixture.h"

namespace brevant::CueSheetPDF {
namespace {

using namespace CueSheet;
using testing::fixtureShow;
using testing::plainCue;

class CueSheetPlan : public ::testing::Test {
protected:
    void SetUp() override { testing::ensureGuiApplication(); }
};

// Returns the width left for the first column without a fixed width once the columns are placed
// across the page's body. With fixed columns only it gives -1, which matches no expected width.
double flexibleWidth(const std::vector<Column>& columns, const Paper& paper)
{
    const auto placed = cells(columns, 0, paper.bodyWidth());
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (!columns[i].width)
            return placed[i].width;
    return -1;
}

TEST_F(CueSheetPlan, FaceIsThePrintFace)
{
    // QFontInfo names the font really in use, whereas the QFont would just repeat the family asked
    // for, even when another one replaces it.
    for (const QFont& font : {PrintFont::body(), PrintFont::bodyBold(), PrintFont::numeric(), PrintFont::block()})
        EXPECT_EQ(QFontInfo(font).family(), "Liberation Sans") << "install fonts-liberation2";
    const QFontMetricsF m = metrics(PrintFont::numeric());
    EXPECT_EQ(m.horizontalAdvance(QStringLiteral("1111")), m.horizontalAdvance(QStringLiteral("8888")))
        << "tabular digits";
}

TEST_F(CueSheetPlan, ColumnWidths)
{
    Options both;
    Options neither;
    neither.timecode = neither.control = false;
    CuePage page;
    page.events = {Event{}};
    page.events[0].bar = "1.1";
    CuePage bare;
    bare.events = {Event{}};
    Options bareOptions;
    // The bare page has no bar, no timecode and is ordered by type, which together bring five
    // columns down to two.
    bareOptions.timecode = false;
    bareOptions.order = Options::Order::type;
    CuePage withState;
    withState.stems = {StemRow{"", "", "", "Muted", ""}};
    CuePage withoutState;
    withoutState.stems = {StemRow{}};

    struct Case {
        const char* name;
        std::vector<Column> columns;
        double letter;
        double a4;
    };
    // Letter is 612 wide and A4 595, and the fixed columns do not change, so each pair differs by
    // 17. Leaving out both optional columns of the running order gives the flexible one 240 - 114
    // = 126 more.
    const Case cases[] = {
        {"running order, both optional columns", runningOrderColumns(both), 114, 97},
        {"running order, neither", runningOrderColumns(neither), 240, 223},
        {"events, all five columns", eventHeader(EventColumns(page, both)), 284, 267},
        {"events, time and what", eventHeader(EventColumns(bare, bareOptions)), 484, 467},
        {"stems with state", stemColumns(withState), 208, 191},
        {"stems without state", stemColumns(withoutState), 284, 267},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(flexibleWidth(c.columns, Paper::letter()), c.letter) << c.name;
        EXPECT_DOUBLE_EQ(flexibleWidth(c.columns, Paper::a4()), c.a4) << c.name;
    }
}

TEST_F(CueSheetPlan, EventRowHeightsFollowTheDrawnLines)
{
    const double width = 284;
    struct Case {
        QString name;
        QString detail;
        int lines;
    };
    // The name shares the first line with the start of the detail, so "Two" with three detail
    // lines makes 3 and not 4. CR LF is a single break, and a row without any text still has one
    // line.
    const Case cases[] = {
        {"Short", "", 1},
        {"", "", 1},
        {"Two", "a\n\nb", 3}, // the empty middle line counts one line
        {"CR LF", "a\r\nb", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eventTextLines(c.name, c.detail, width), c.lines) << c.name.toStdString();
        // One line gives a row of 19, three lines give 43.
        EXPECT_EQ((PrintRow{0, 0, c.lines}.height()), 12 * c.lines + 7);
    }
    // Wide letters wrap sooner than narrow ones of the same count: the count alone cannot tell.
    const QString narrow(60, u'i');
    const QString wide(60, u'W');
    EXPECT_EQ(eventTextLines("", narrow, width), 1);
    EXPECT_GE(eventTextLines("", wide, width), 2);
    QString words;
    for (int i = 0; i < 40; ++i)
        words += QStringLiteral("\u6F22\u5B57\u304B\u306A ");
    EXPECT_GE(eventTextLines("", words, width), 2);
}

// Short Western texts are settled without a layout; near the column's edge the count must still
// be the layout's.
TEST_F(CueSheetPlan, QuickCountAgreesWithTheLayout)
{
    const QString words =
        QStringLiteral("Watch the drummer; AVAT WAVE Toyota \u00C5ngstr\u00F6m fi ffi 1111 ---- .... ");
    // These are the text column widths found above: five columns on A4 and on Letter, and two
    // columns on A4.
    for (const double width : {267.0, 284.0, 467.0}) {
        // Small steps in length bring the end of the text close to the column's edge from both
        // sides, where an estimate is most likely to be off by one.
        for (int length = 1; length < 160; length += 3) {
            const QString detail = (words + words + words).left(length);
            for (const QString& name : {QString(), QStringLiteral("Scene 12"), QStringLiteral("WWWW")})
                ASSERT_EQ(eventTextLines(name, detail, width), laidOutLines(name, detail, width))
                    << width << " " << length << " " << name.toStdString();
        }
    }
}

// Long Western text is counted word by word; the count must be the layout's wherever a line
// breaks: beside kerned capitals, at the bold name's end, the dash, ligatures, words near the width.
TEST_F(CueSheetPlan, WordCountOfLongTextAgreesWithTheLayout)
{
    const QStringList words =
        QStringLiteral(
            "Watch the drummer; AVAT WAVE Toyota \u00C5ngstr\u00F6m fi office 1111 .... keys hold, last chord: "
            "Song 12 lights fade out slowly across stage. #3 A T Y L P \u00B7 don't \"quoted\" &co y.a Wy LT AV Te")
            .split(u' ');
    // A fixed seed and a generator of its own make the same texts in each run, so a failure can be
    // repeated. Unsigned overflow wraps around by definition.
    std::uint32_t seed = 7;
    const auto next = [&seed](std::uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after short periods, so they are dropped.
        return (seed >> 8) % below;
    };
    for (int round = 0; round < 3000; ++round) {
        QString name;
        QString detail;
        // n is drawn once, before the loop. A name has 0 to 3 words and a detail 0 to 39, so empty
        // texts occur as well.
        for (std::uint32_t i = 0, n = next(4); i < n; ++i)
            name += (i > 0 ? QStringLiteral(" ") : QString()) + words[next(static_cast<std::uint32_t>(words.size()))];
        for (std::uint32_t i = 0, n = next(40); i < n; ++i)
            detail += (i > 0 ? QStringLiteral(" ") : QString()) + words[next(static_cast<std::uint32_t>(words.size()))];
        // From 60 to 499.9 in steps of a tenth, so breaks also fall at widths that no real column
        // has.
        const double width = 60 + next(4400) / 10.0;
        ASSERT_EQ(eventTextLines(name, detail, width), laidOutLines(name, detail, width))
            << width << " [" << name.toStdString() << "] [" << detail.toStdString() << "]";
    }
}

TEST_F(CueSheetPlan, LongTextSplitsIntoContinuationRows)
{
    Show show;
    Track cue = plainCue("Very long note", 60);
    cue.timelineNotes = {testing::longNote(5, 1500)}; // 9,000 characters
    show.tracks = TrackList({cue});
    const Document doc = document(show, TimecodeRate::fps25, {});
    const CuePage& held = doc.pages[0];
    for (const Paper& paper : {Paper::letter(), Paper::a4()}) {
        const auto rows = eventRows(held, {}, paper);
        // Ordered by time, the events form a single table.
        ASSERT_EQ(rows.size(), 1u);
        const auto& events = held.events;
        const auto note =
            std::find_if(events.begin(), events.end(), [](const Event& e) { return e.kind == Event::Kind::note; });
        const int index = static_cast<int>(note - events.begin());
        std::vector<PrintRow> runs;
        for (const PrintRow& row : rows[0])
            if (row.event == index)
                runs.push_back(row);
        const int total = eventTextLines(note->name, note->detail, whatWidth(EventColumns(held, {}), paper));
        // Without this the note would fit into one row and the checks below would prove nothing.
        ASSERT_GT(total, maxRowLines(paper));
        ASSERT_GE(runs.size(), 2u);
        int next = 0;
        for (const PrintRow& run : runs) {
            // Each row must begin at the line where the one before it ended, so no line is lost or
            // printed twice; the sum at the end shows that the last line is reached.
            EXPECT_EQ(run.firstLine, next);
            EXPECT_LE(run.lines, maxRowLines(paper));
            EXPECT_LE(run.height() + 44, paper.rest()) << "fits a continuation page under its heading";
            next += run.lines;
        }
        EXPECT_EQ(next, total);
    }
}

TEST_F(CueSheetPlan, PlanFigures)
{
    const Paper letter = Paper::letter();
    // Summary off and no cues: one empty summary page.
    Options noSummary;
    noSummary.summary = false;
    // Even without content there is one page, so the export is never without pages.
    EXPECT_EQ(plan(Document{}, noSummary, letter), (std::vector<Page>{Page{Page::Kind::summary, 0, true, {}}}));

    // A cue with no events and no stems: one page without slices.
    Document bare;
    bare.pages = {CuePage{}};
    EXPECT_EQ(plan(bare, noSummary, letter), (std::vector<Page>{Page{Page::Kind::cue, 0, true, {}}}));

    // Summary off: the first page is the first cue's.
    const Document doc = document(fixtureShow(), TimecodeRate::fps25, {});
    const auto pages = plan(doc, noSummary, letter);
    EXPECT_EQ(pages.front().kind, Page::Kind::cue);
    EXPECT_EQ(pages.front().cue, 0);
    EXPECT_TRUE(pages.front().first);

    // The header estimate: a playlist never counts the timeline.
    CuePage playlist;
    playlist.isPlaylist = true;
    playlist.facts.resize(3);
    // The header comes to 92 for the playlist. The same page as an ordinary cue with contents
    // comes to 92 + 15 + 116 = 223.
    EXPECT_EQ(cueHeaderHeight(playlist, {}), 52 + 10 + 30);
    playlist.isPlaylist = false;
    playlist.contents = {"1 note"};
    EXPECT_EQ(cueHeaderHeight(playlist, {}), 52 + 10 + 30 + 15 + 116);

    // 2 summary pages and 3 cue pages.
    Document many;
    many.cues.resize(40);
    many.layout.resize(2);
    for (int i = 0; i < 3; ++i) {
        CuePage page;
        page.events = {Event{}, Event{}};
        many.pages.push_back(page);
    }
    const auto five = plan(many, {}, letter);
    ASSERT_EQ(five.size(), 5u);
    // Page one takes 33 of the 40 cues. The other 7 and the lanes table go to the second summary
    // page, which is therefore not marked as first.
    EXPECT_EQ(five[0].slices, (std::vector<Slice>{{0, 0, 33}}));
    EXPECT_FALSE(five[1].first);
    EXPECT_EQ(five[4].kind, Page::Kind::cue);
    EXPECT_EQ(five[4].cue, 2);

    EXPECT_EQ(summaryTables(many)[1], (Table{44, {15, 15}, 16}));
}

TEST_F(CueSheetPlan, TickSteps)
{
    // The step keeps the ticks to ten at most: 6000 / 600 is exactly 10, while 6001 needs 1200.
    // Very long spans take multiples of 1200; for 1e12 a factor of 83333333 would give slightly
    // more than 10, so it is one higher. A tiny span still gets 1 second.
    const std::pair<double, double> cases[] = {
        {45, 5}, {700, 120}, {0.001, 1}, {6000, 600}, {6001, 1200}, {100000, 10800}, {1e12, 1.2e3 * 83333334},
    };
    for (const auto& [spanSeconds, step] : cases) {
        EXPECT_DOUBLE_EQ(tickStep(spanSeconds), step) << spanSeconds;
        EXPECT_LE(spanSeconds / tickStep(spanSeconds), 10);
    }
}

// The drawn page leaves white everything below the height the plan counted on: a planned row
// that is shorter than its drawn text would show ink there.
TEST_F(CueSheetPlan, DrawnContentStaysWithinThePlannedHeight)
{
    const Document doc = document(fixtureShow(), TimecodeRate::fps25, {});
    const Paper paper = Paper::letter();
    const auto pages = plan(doc, {}, paper);
    int checked = 0;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        if (page.kind != Page::Kind::cue)
            continue;
        const CuePage& cue = doc.pages[static_cast<std::size_t>(page.cue)];
        const auto tables = cueTables(cue, {}, paper);
        // Adds up the height as the plan does: the full cue header on the cue's first page, 40 on
        // a page that continues it.
        double used = page.first ? cueHeaderHeight(cue, {}) : 40;
        for (std::size_t s = 0; s < page.slices.size(); ++s) {
            const Slice& slice = page.slices[s];
            const Table& table = tables[static_cast<std::size_t>(slice.table)];
            // The gap stands between tables, so the first slice on a page goes without it, while
            // each slice brings its header.
            used += (s > 0 ? table.gap : 0) + table.header;
            for (int r = slice.first; r < slice.end; ++r)
                used += table.rows[static_cast<std::size_t>(r)];
        }
        ASSERT_LE(used, paper.bodyHeight()) << "page " << p + 1;
        // One pixel a point, so planned heights can be used as pixel rows.
        QImage image(static_cast<int>(paper.width), static_cast<int>(paper.height), QImage::Format_RGB32);
        QPainter painter(&image);
        paintPage(painter, page, static_cast<int>(p) + 1, static_cast<int>(pages.size()), doc, {}, {}, paper);
        painter.end();
        // Rounded up and one row further down, so that the soft edge of the last line is not taken
        // for overflow. The check ends above the footer, which has ink of its own.
        const int from = static_cast<int>(std::ceil(Paper::margin + used)) + 1;
        const int to = static_cast<int>(paper.height - Paper::margin - Paper::footer);
        for (int y = from; y < to; ++y)
            for (int x = 0; x < image.width(); ++x)
                ASSERT_EQ(image.pixel(x, y), qRgb(255, 255, 255)) << "page " << p + 1 << " at " << x << "," << y;
        ++checked;
    }
    // Summary pages are skipped, so this makes sure that enough cue pages were really examined.
    EXPECT_GE(checked, 5);
}

} // namespace
} // namespace brevant::CueSheetPDF
