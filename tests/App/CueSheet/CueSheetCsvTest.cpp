/*
 * Checks the CSV form of a cue sheet, first as exact text and then through a second reader. The
 * early tests build small documents by hand and compare times, the header, quoting and line order.
 * The last one writes the fixture show to a file, has python parse it and walks the rows beside
 * the document's pages and events, so it needs python3 on the path. Both column layouts, with and
 * without timecode, are covered.
 */
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include "App/CueSheet/CueSheet.h"
#include "App/CueSheet/CueSheetPDF.h"
#include "CueSheetFixture.h"
#include "Support/CommaLocale.h"

namespace brevant::CueSheet {
namespace {

using testing::fixtureShow;
using testing::plainCue;

TEST(CueSheetCsv, TimeText)
{
    // Hundredths are cut off, not rounded: 0.999 gives 0:00.99. The sign follows the rounded value
    // instead, so -0.004 loses its minus while -0.006 keeps it in front of zero digits. Minutes
    // run on past 59 without an hours field, and NaN or a huge value reads as zero.
    const std::pair<double, QString> cases[] = {
        {-4, "-0:04.00"},   {-0.004, "0:00.00"},  {75.5, "1:15.50"},         {3600, "60:00.00"},
        {0.999, "0:00.99"}, {-0.006, "-0:00.00"}, {std::nan(""), "0:00.00"}, {1e300, "0:00.00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(csvTime(seconds), text) << seconds;
}

TEST(CueSheetCsv, EmptyDocumentIsTheHeaderLine)
{
    Options noTimecode;
    noTimecode.timecode = false;
    // A document without pages still gets its header, ended by CR LF. Switching timecode off
    // removes the whole column, so the later columns move one place to the left.
    EXPECT_EQ(csv(Document{}, {}), "Cue #,Cue,Skipped,Type,Time,Bar,Timecode,Name,Detail\r\n");
    EXPECT_EQ(csv(Document{}, noTimecode), "Cue #,Cue,Skipped,Type,Time,Bar,Name,Detail\r\n");
}

TEST(CueSheetCsv, QuotingAndInertFormulas)
{
    Document doc;
    CuePage page;
    page.number = 3;
    page.name = "Hello, \"World\"";
    page.skip = true;
    Event first;
    first.time = -4;
    first.kind = Event::Kind::preRoll;
    // Text that starts with "=", "-" or a tab gets an apostrophe in front, so a spreadsheet shows
    // it instead of calculating it. The time and bar of this event also start with a minus but
    // stay as they are.
    first.name = "=HYPERLINK(\"x\")";
    first.detail = "line\r\nbreak";
    first.bar = "-1.4";
    first.timecode = "00:00:00:00";
    Event second;
    second.time = 0;
    second.kind = Event::Kind::note;
    second.name = "-minus";
    second.detail = "\tTab";
    page.events = {first, second};
    doc.pages = {page};
    const QString text = csv(doc, {});
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_EQ(text.count(QStringLiteral("\r\n")), 4) << "the header, two events and one inside quotes";
    // The split also cuts at the line break inside the quoted detail, so this event covers two
    // entries: lines[1] ends with the quote still open and lines[2] closes it.
    EXPECT_EQ(lines[1], "3,\"Hello, \"\"World\"\"\",Yes,Pre-roll,-0:04.00,-1.4,00:00:00:00,"
                        "\"'=HYPERLINK(\"\"x\"\")\",\"line");
    EXPECT_EQ(lines[2], "break\"");
    // The missing bar and the empty timecode leave two empty fields. The apostrophe alone does not
    // cause quoting, and neither does the tab.
    EXPECT_EQ(lines[3], "3,\"Hello, \"\"World\"\"\",Yes,Note,0:00.00,,,'-minus,'\tTab");
}

TEST(CueSheetCsv, OrderByTypeGroupsEachCuesLines)
{
    Show show;
    Track cue = plainCue("Cue", 60);
    Note note;
    note.timeSeconds = 5;
    Section section;
    section.timeSeconds = 20;
    cue.timelineNotes = {note};
    cue.sections = {section};
    show.tracks = TrackList({cue});
    Options byType;
    byType.order = Options::Order::type;
    byType.timecode = false;
    const auto types = [](const QString& text) {
        QStringList result;
        // Type is field 3 in both layouts because Timecode comes after it. Cutting at plain commas
        // works here since the cue number, cue name and skip mark before it contain none.
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts).mid(1))
            result << line.section(u',', 3, 3);
        return result;
    };
    // Type order puts the end at 60 s right after the start, then the section at 20 s before the
    // note at 5 s. Time order gives 0, 5, 20 and 60 s.
    EXPECT_EQ(types(csv(document(show, TimecodeRate::fps25, byType), byType)),
              (QStringList{"Start", "End", "Section", "Note"}));
    Options byTime = byType;
    byTime.order = Options::Order::time;
    EXPECT_EQ(types(csv(document(show, TimecodeRate::fps25, byTime), byTime)),
              (QStringList{"Start", "Note", "Section", "End"}));
}

// Reads the file back with python's csv module: the rows as JSON, the first bytes and whether
// every line ends in CR LF.
QJsonArray readBack(const QString& path)
{
    // The raw string passes the backslashes through for python to interpret. Opening with
    // newline='' keeps CR LF inside quoted fields unchanged, and a failed assert ends the script
    // with a nonzero exit code, which is checked below.
    const char* script = R"(
import csv, json, sys
raw = open(sys.argv[1], 'rb').read()
assert not raw.startswith(b'\xef\xbb\xbf'), 'byte order mark'
assert raw.endswith(b'\r\n')
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8')))
print(json.dumps(rows))
)";
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(script), path});
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        // ASSERT macros return void and cannot be used in a function with a result, so the failure
        // is recorded here and the empty array makes the caller stop.
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
}

TEST(CueSheetCsv, ReadBackBySpreadsheetRulesEqualsTheDocument)
{
    testing::ensureGuiApplication();
    CommaLocale comma; // numbers keep "." whatever the locale
    for (const bool timecode : {true, false}) {
        Options options;
        options.timecode = timecode;
        const Document doc = document(fixtureShow(), TimecodeRate::fps25, options);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sheet.csv"));
        CueSheetPDF::writeCsv(doc, options, path.toStdString());
        const QJsonArray rows = readBack(path);
        ASSERT_FALSE(rows.isEmpty());
        int expected = 1;
        for (const CuePage& page : doc.pages)
            expected += static_cast<int>(page.events.size());
        ASSERT_EQ(rows.size(), expected);
        const int width = timecode ? 9 : 8;
        // Row 0 is the header. The index runs on across the pages, because the file is one list
        // without breaks between cues.
        int r = 1;
        for (const CuePage& page : doc.pages)
            for (const Event& event : page.events) {
                const QJsonArray row = rows[r++].toArray();
                ASSERT_EQ(row.size(), width);
                const auto field = [&](int i) { return row[i].toString(); };
                EXPECT_EQ(field(0), QString::number(page.number));
                EXPECT_EQ(field(1), page.name);
                EXPECT_EQ(field(3), label(event.kind));
                EXPECT_EQ(field(4), csvTime(event.time));
                EXPECT_EQ(field(5), event.bar.value_or(QString()));
                if (timecode) {
                    EXPECT_EQ(field(6), event.timecode);
                }
                // Name and Detail are the last two columns, so counting from the end works for
                // both widths.
                const QString name = field(width - 2);
                const QString detail = field(width - 1);
                // The fixture's "=1+1" note takes this branch and comes back with the added
                // apostrophe.
                if (event.name.startsWith(u'='))
                    EXPECT_EQ(name, u'\'' + event.name);
                else
                    EXPECT_EQ(name, event.name);
                EXPECT_EQ(detail, event.detail) << "line breaks survive inside quotes";
            }
        // The pre-roll of the first cue: times and bars made by the sheet keep their minus sign.
        EXPECT_EQ(rows[1].toArray()[4].toString(), "-0:04.00");
        // At 120 BPM the 4 s pre-roll is 8 beats, or two bars before 1.1. Bar 0 is counted, which
        // gives -1.1.
        EXPECT_EQ(rows[1].toArray()[5].toString(), "-1.1");
        EXPECT_EQ(rows[1].toArray()[width - 1].toString(),
                  timecode ? QStringLiteral("4.0 s \u00B7 timecode starts") : QStringLiteral("4.0 s"));
    }
}

} // namespace
} // namespace brevant::CueSheet
