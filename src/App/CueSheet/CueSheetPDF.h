#pragma once

#include <QString>
#include <filesystem>
#include <vector>

#include "App/CueSheet/CueSheet.h"
#include "App/CueSheet/PrintedPage.h"

class QPainter;
class QPdfWriter;

// The printed cue sheet: the page plan and one paint function per page, in PDF points, shared
// by the PDF file and the window's preview.
namespace brevant::CueSheetPDF {

using CueSheet::Document;
using CueSheet::Options;
using CueSheet::PeakMap;

// One planned page.
struct Page {
    enum class Kind { summary, cue };
    Kind kind = Kind::summary;
    int cue = 0; // index into Document::pages for a cue page
    bool first = true;
    std::vector<CueSheet::Slice> slices;
    bool operator==(const Page&) const = default;
};

// The optional columns of one cue page's event tables.
struct EventColumns {
    bool bar = false;
    bool timecode = false;
    bool type = false;
    EventColumns(const CueSheet::CuePage& page, const Options& options);
    bool operator==(const EventColumns&) const = default;
};

std::vector<Column> eventHeader(const EventColumns& columns);
// The width of the wrapping "What" column.
double whatWidth(const EventColumns& columns, const Paper& paper);

// Fixed line height of event text, and the space above and below it in a row.
constexpr double eventLine = 12;
constexpr double eventPadding = 3.5;

// One printed row of an event table: a whole event, or a run of its lines when the event's text
// is too tall for one page (the time and type are printed on the first run only).
struct PrintRow {
    int event = 0; // index into the group's events
    int firstLine = 0;
    int lines = 1;
    double height() const { return eventLine * lines + 2 * eventPadding; }
    bool operator==(const PrintRow&) const = default;
};

// The lines the event's text takes in the column, broken as drawn. Memoised per text and width.
int eventTextLines(const QString& name, const QString& detail, double width);
// The most lines one printed row may hold so that it fits a continuation page under its heading.
int maxRowLines(const Paper& paper);
// The printed rows of each event group of a cue page.
std::vector<std::vector<PrintRow>> eventRows(const CueSheet::CuePage& page, const Options& options, const Paper& paper);

std::vector<CueSheet::Table> summaryTables(const Document& doc);
std::vector<CueSheet::Table> cueTables(const CueSheet::CuePage& page, const Options& options, const Paper& paper);
// The room the first page of a cue takes before its tables.
double cueHeaderHeight(const CueSheet::CuePage& page, const Options& options);

// The pages in print order; never empty.
std::vector<Page> plan(const Document& doc, const Options& options, const Paper& paper = Paper::current());

// Paints one planned page, the whole sheet from (0, 0), one unit per point.
void paintPage(QPainter& painter, const Page& page, int number, int count, const Document& doc, const Options& options,
               const PeakMap& peaks, const Paper& paper = Paper::current());

// The writer's page for the paper at one unit per point, without margins or document information.
void setUp(QPdfWriter& writer, const Paper& paper);

// The PDF file's bytes: one page per planned page, text as text, no document information.
// Throws FileError when the document cannot be drawn.
QByteArray pdfBytes(const Document& doc, const Options& options, const PeakMap& peaks,
                    const Paper& paper = Paper::current());

// Writes the PDF safely: the bytes go to a temporary file beside the target, which replaces the
// target only when everything was written; on failure an existing file is left untouched.
// Throws FileError with the reason.
void write(const Document& doc, const Options& options, const PeakMap& peaks, const std::filesystem::path& to,
           const Paper& paper = Paper::current());

// The same safe write for CSV text (UTF-8, no byte order mark).
void writeCsv(const Document& doc, const Options& options, const std::filesystem::path& to);

} // namespace brevant::CueSheetPDF
