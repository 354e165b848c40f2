#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QPointF>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPaintDevice;

// What every printed cue sheet page shares: the paper, the palette, the type scale, the page
// frame, table bands and the column model. All sizes are PDF points, y grows downwards.
namespace brevant::CueSheetPDF {

struct Gathered;

// The sheet and the heights each page offers its tables.
struct Paper {
    double width = 595;
    double height = 842;
    bool us = false;

    static Paper letter() { return {612, 792, true}; }
    static Paper a4() { return {595, 842, false}; }
    // Letter where the system's measurement system is the US one, A4 everywhere else (UK too).
    static Paper current();

    static constexpr double margin = 36;
    static constexpr double footer = 20;
    double bodyWidth() const { return width - 2 * margin; }
    double bodyHeight() const { return height - 2 * margin - footer; }
    double firstSummary() const { return us ? 620 : 670; }
    double firstCue() const { return bodyHeight(); }
    double rest() const { return us ? 660 : 710; }

    bool operator==(const Paper&) const = default;
};

namespace Ink {
QColor text();
QColor secondary();
QColor rule();
QColor zebra();
QColor section();
QColor loop();
QColor note();
QColor trigger();
QColor fade();
QColor wave();
} // namespace Ink

// The print face. It has no semibold weight: semibold sizes draw bold.
namespace PrintFont {
const QString& family();
// The face at a size in points, regular or bold, with no hinting so that text measures the same
// on paper and on screen.
QFont face(double size, bool bold, bool kerning = true);
// The same face as a font of its own: fonts resolve per thread, and one shared with another
// thread is resolved again on each use there.
QFont unshared(const QFont& face);
QFont body();
QFont bodyBold();
QFont numeric();
QFont header();
QFont small();
QFont block();
} // namespace PrintFont

// A paint device at 72 dots per inch: text laid out for it measures in points.
QPaintDevice* pointDevice();
QFontMetricsF metrics(const QFont& font);

enum class Elide { end, middle, none };

// Draws one line of text with its baseline at `baseline`, inside [left, left + width) by the
// alignment (Qt::AlignLeft, AlignHCenter or AlignRight), shortened with an ellipsis as asked.
// Returns the drawn width.
double drawLine(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, double left,
                double width, double baseline, Qt::Alignment alignment = Qt::AlignLeft, Elide elide = Elide::end);
// While one lives on a thread, the lines drawLine() draws there are kept as glyphs and placed
// again without laying them out: a long export draws the same labels, headings and numbers
// thousands of times. The glyphs belong to the thread's fonts: one per drawing thread.
class KeepLines {
public:
    KeepLines();
    ~KeepLines();
    KeepLines(const KeepLines&) = delete;
    KeepLines& operator=(const KeepLines&) = delete;

private:
    struct Kept;
    std::unique_ptr<Kept> kept_;
};

// While one lives on a thread, the text drawn there with its painter is gathered per face and
// colour and drawn when it ends, over the rest of the page, as one text item each: a PDF writes
// every text item with a graphics state and text object of its own, and a page has hundreds of
// short cells. Right-to-left runs are drawn at once.
class GatherText {
public:
    explicit GatherText(QPainter& painter);
    ~GatherText();
    GatherText(const GatherText&) = delete;
    GatherText& operator=(const GatherText&) = delete;

    // While one lives, text is drawn at once: under a clip or in moved coordinates.
    class Pause {
    public:
        Pause();
        ~Pause();
        Pause(const Pause&) = delete;
        Pause& operator=(const Pause&) = delete;

    private:
        Gathered* paused_;
    };

private:
    std::unique_ptr<Gathered> gathered_;
};

// Places shaped glyphs in the colour as a line laid out at `origin` places them.
void placeGlyphs(QPainter& painter, QPointF origin, const QList<QGlyphRun>& runs, const QColor& colour);
// True when the runs can be placed as glyphs (no right-to-left run).
bool placeable(const QList<QGlyphRun>& runs);

// The baseline of one line of the font centred in a band.
double centredBaseline(const QFont& font, double top, double height);

// One column of a printed table; exactly one column of a table has no width.
struct Column {
    QString title;
    std::optional<double> width;
    Qt::Alignment alignment = Qt::AlignLeft;
};

struct Cell {
    double x = 0;
    double width = 0;
};

constexpr double cellGap = 6;
std::vector<Cell> cells(const std::vector<Column>& columns, double left, double width);

constexpr double bandHeight = 22;
// The column titles, upper-cased, over a rule; a band of 22 points from `top`.
void tableHeader(QPainter& painter, const std::vector<Column>& columns, double left, double top, double width);
// The heading of a table at the bottom left of a band of 22 points from `top`.
void tableTitle(QPainter& painter, const QString& title, bool continued, double left, double top);

// The white sheet and its footer.
void pageFrame(QPainter& painter, const Paper& paper, const QString& title, int number, int count);

} // namespace brevant::CueSheetPDF
