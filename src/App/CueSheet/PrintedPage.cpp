/*
 * Sets the text and common furniture of the printed pages, measured in points on a 72 dpi device.
 * Text goes through drawLine(), which lays it out or, while a KeepLines lives on the thread, takes
 * it from a hash of glyphs already shaped. From there the glyphs go straight to the painter or,
 * while a GatherText lives, into lists per face and colour that its destructor draws in one go.
 * Both modes hang on thread-local pointers set by the first such object on a thread, so these
 * objects must be created and destroyed on the thread that draws. Table bands, column cells and
 * the page footer are built on top of this.
 */
#include "App/CueSheet/PrintedPage.h"

#include <QImage>
#include <QRawFont>
#include <QLocale>
#include <QPainter>
#include <QGlyphRun>
#include <QHash>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <type_traits>

namespace brevant::CueSheetPDF {

Paper Paper::current()
{
    return QLocale::system().measurementSystem() == QLocale::ImperialUSSystem ? letter() : a4();
}

namespace Ink {
QColor text()
{
    return QColor::fromRgbF(0, 0, 0);
}
QColor secondary()
{
    return QColor::fromRgbF(0.4f, 0.4f, 0.4f);
}
QColor rule()
{
    return QColor::fromRgbF(0.75f, 0.75f, 0.75f);
}
QColor zebra()
{
    // Black at 4 percent opacity rather than a solid grey, so it tints whatever lies beneath it.
    return QColor::fromRgbF(0, 0, 0, 0.04f);
}
QColor section()
{
    return QColor::fromRgbF(0.13f, 0.58f, 0.50f);
}
QColor loop()
{
    return QColor::fromRgbF(0.13f, 0.50f, 0.25f);
}
QColor note()
{
    return QColor::fromRgbF(0.60f, 0.42f, 0.00f);
}
QColor trigger()
{
    return QColor::fromRgbF(0.10f, 0.35f, 0.75f);
}
QColor fade()
{
    return QColor::fromRgbF(0.75f, 0.40f, 0.00f);
}
QColor wave()
{
    return QColor::fromRgbF(0.55f, 0.55f, 0.55f);
}
} // namespace Ink

namespace PrintFont {
const QString& family()
{
    static const QString name = QStringLiteral("Liberation Sans");
    return name;
}

namespace {

QFont makeFace(double size, bool bold, bool kerning)
{
    QFont font(family());
    // Emoji from an outline face: left to the desktop's fallback they come from a colour emoji
    // face, whose bitmaps a PDF does not draw.
    font.setFamilies({family(), QStringLiteral("Symbola")});
    font.setPointSizeF(size);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(kerning);
    // Binding the font to the 72 dpi device makes one point equal one pixel, so measured widths
    // can be used directly as page coordinates.
    return QFont(font, pointDevice());
}

} // namespace

QFont face(double size, bool bold, bool kerning)
{
    // Pages ask for the same few faces thousands of times: resolve each once. Exports draw on
    // another thread while the preview draws.
    struct Entry {
        double size;
        bool bold;
        bool kerning;
        QFont font;
    };
    // Held through the search and the insertion, because push_back may move the entries while
    // another thread reads them. For the same reason the font is returned by value, not by
    // reference.
    static std::mutex mutex;
    static std::vector<Entry> made;
    const std::lock_guard lock(mutex);
    for (const Entry& entry : made)
        if (entry.size == size && entry.bold == bold && entry.kerning == kerning)
            return entry.font;
    made.push_back({size, bold, kerning, makeFace(size, bold, kerning)});
    return made.back().font;
}

// Goes round the table in face() and builds a new font. Size, weight and kerning carry over;
// anything else set on the given font does not.
QFont unshared(const QFont& face)
{
    return makeFace(face.pointSizeF(), face.bold(), face.kerning());
}

QFont body()
{
    return face(9.5, false);
}
QFont bodyBold()
{
    return face(9.5, true);
}
// The face's digits are all one width; without kerning pairs ("11") columns of numbers align.
QFont numeric()
{
    return face(9, false, false);
}
QFont header()
{
    return face(8, true);
}
QFont small()
{
    return face(8, false);
}
QFont block()
{
    return face(11, true);
}
} // namespace PrintFont

QPaintDevice* pointDevice()
{
    // Text is measured against this image, and its pixels do not matter. 2835 dots per metre times
    // 0.0254 gives 72.009, which Qt rounds to 72 dpi.
    static QImage device = [] {
        QImage image(4, 4, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835); // 72 dpi
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

QFontMetricsF metrics(const QFont& font)
{
    return QFontMetricsF(font, pointDevice());
}

// Centres the ascent and descent together, then steps down to the baseline. With height 22, ascent
// 9 and descent 3, 5 points remain above the text and the baseline is at top + 14.
double centredBaseline(const QFont& font, double top, double height)
{
    const QFontMetricsF m = metrics(font);
    return top + (height - (m.ascent() + m.descent())) / 2 + m.ascent();
}

namespace {

// The returned line refers to the layout, so the layout must outlive it. Without wrapping the text
// stays on one line even when wider than `width`, which lets the caller compare its natural width
// with the limit.
QTextLine singleLine(QTextLayout& layout, double width)
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    return line;
}

// Lays the text out on one line, shortened as asked, and hands the line to `use` while its
// layout is alive; returns what `use` returns, or `none` when nothing is to be drawn.
template <class Use, class Result = std::invoke_result_t<Use, const QTextLine&>>
Result withLine(const QString& text, const QFont& font, double width, Elide elide, Result none, Use use)
{
    QTextLayout layout(text, font, pointDevice());
    layout.setCacheEnabled(true); // keeps the shaped glyphs for drawing instead of shaping again
    QTextLine line = singleLine(layout, width);
    // Most cells fit: shorten (and lay out again) only the ones that do not.
    if (line.isValid() && elide != Elide::none && line.naturalTextWidth() > width) {
        const QString shown =
            metrics(font).elidedText(text, elide == Elide::middle ? Qt::ElideMiddle : Qt::ElideRight, width);
        if (shown.isEmpty())
            return none;
        // The shortened text needs a layout of its own, and `use` has to run before that layout
        // leaves this scope.
        QTextLayout shortened(shown, font, pointDevice());
        shortened.setCacheEnabled(true);
        const QTextLine shortLine = singleLine(shortened, width);
        return shortLine.isValid() ? use(shortLine) : none;
    }
    return line.isValid() ? use(line) : none;
}

// With left 100, width 60 and a natural width of 40, right alignment gives 120, centring 110 and
// left alignment 100. A line wider than its cell, possible with Elide::none, starts before `left`
// when right-aligned: 90 for a natural width of 70.
double alignedLeft(double left, double width, double natural, Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return left + width - natural;
    if (alignment & Qt::AlignHCenter)
        return left + (width - natural) / 2;
    return left;
}

// One drawn line kept as glyphs, to be placed again without laying it out.
struct KeptLine {
    bool drawn = false; // false: nothing is drawn for the text
    bool placeable = false; // false: drawn through its layout (right to left runs)
    double natural = 0;
    // Distance from the line's top to its baseline. Callers give a baseline while glyphs are
    // placed from the top, so drawLine() subtracts it.
    double ascent = 0;
    QList<QGlyphRun> runs;
};

// Holds what decides the glyphs and their relative positions. Colour, position and alignment are
// left out because they are applied at placing, so one entry serves the same label anywhere on a
// page.
struct LineKey {
    QString text;
    QFont font;
    double width;
    Elide elide;
    bool operator==(const LineKey&) const = default;
};

size_t qHash(const LineKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.font, key.width, static_cast<int>(key.elide));
}

// Points into the KeepLines object that owns the hash, and is null while none lives on this
// thread.
thread_local QHash<LineKey, KeptLine>* keptLines = nullptr;

// Needs keptLines to be set. The reference points into the hash, and a later call may insert or
// clear, so use it before asking for another line.
const KeptLine& keptLine(const QString& text, const QFont& font, double width, Elide elide)
{
    LineKey key{text, font, width, elide};
    if (const auto found = keptLines->constFind(key); found != keptLines->constEnd())
        return *found;
    if (keptLines->size() > 50000) // a bound for shows of unusually varied texts
        keptLines->clear();
    // A text that yields no line is stored too, with `drawn` false, so it is not laid out again on
    // the next request.
    KeptLine kept = withLine(text, font, width, elide, KeptLine{}, [](const QTextLine& line) {
        KeptLine result{true, true, line.naturalTextWidth(), line.ascent(), line.glyphRuns()};
        result.placeable = placeable(result.runs);
        return result;
    });
    return *keptLines->insert(std::move(key), std::move(kept));
}

// A line draws its glyphs from its origin cut to the layout's 1/64-point grid (towards zero).
QPointF onGlyphGrid(QPointF origin)
{
    // For example 10.99 becomes 703 / 64 = 10.984375, and -0.01 becomes 0. Skipping this would
    // shift placed glyphs slightly against the same line drawn by its layout.
    const auto cut = [](double value) { return static_cast<double>(static_cast<long long>(value * 64)) / 64; };
    return {cut(origin.x()), cut(origin.y())};
}

} // namespace

struct KeepLines::Kept {
    QHash<LineKey, KeptLine> lines;
};

KeepLines::KeepLines()
{
    // A nested KeepLines finds the pointer set, keeps `kept_` null and shares the outer hash.
    if (!keptLines) {
        kept_ = std::make_unique<Kept>();
        keptLines = &kept_->lines;
    }
}

KeepLines::~KeepLines()
{
    // Only the owner clears the pointer, so the end of a nested object leaves the outer one
    // working. The hash itself is freed after this body, when nothing points to it any more.
    if (kept_)
        keptLines = nullptr;
}

// The glyphs of one face and colour gathered over a page, placed from the page's origin.
struct GatheredRun {
    QRawFont font;
    QColor colour;
    // Runs parallel to `positions`: the glyph at an index belongs at the position with the same
    // index.
    QList<quint32> glyphs;
    QList<QPointF> positions;
};

struct Gathered {
    // Not owned. It must still be painting when the GatherText ends, since the text is drawn then.
    QPainter* painter = nullptr;
    std::vector<GatheredRun> runs;
};

namespace {
thread_local Gathered* gathering = nullptr;
} // namespace

// When another GatherText is already active on the thread, this one stays idle and the text keeps
// going to the outer one.
GatherText::GatherText(QPainter& painter) : gathered_(std::make_unique<Gathered>())
{
    gathered_->painter = &painter;
    if (!gathering)
        gathering = gathered_.get();
}

GatherText::~GatherText()
{
    // An idle nested object has nothing to draw. A Pause also clears the pointer, so it must end
    // before the GatherText it interrupts, or the gathered text would not be drawn.
    if (gathering != gathered_.get())
        return;
    gathering = nullptr;
    QPainter& painter = *gathered_->painter;
    painter.save();
    for (GatheredRun& gathered : gathered_->runs) {
        QGlyphRun run;
        run.setRawFont(gathered.font);
        run.setGlyphIndexes(gathered.glyphs);
        run.setPositions(gathered.positions);
        painter.setPen(gathered.colour);
        // The origin is zero because the positions already include each line's origin. They are
        // read in the painter's coordinates at this moment, which is why text in moved coordinates
        // needs a Pause.
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    painter.restore();
}

// Remembers the current target, which may be null, so pauses can nest and each restores what it
// found.
GatherText::Pause::Pause() : paused_(gathering)
{
    gathering = nullptr;
}

GatherText::Pause::~Pause()
{
    gathering = paused_;
}

bool placeable(const QList<QGlyphRun>& runs)
{
    return std::none_of(runs.begin(), runs.end(), [](const QGlyphRun& run) { return run.isRightToLeft(); });
}

void placeGlyphs(QPainter& painter, QPointF origin, const QList<QGlyphRun>& runs, const QColor& colour)
{
    origin = onGlyphGrid(origin);
    // Text for a painter other than the gathering one is drawn at once, so glyphs of two painters
    // do not mix.
    if (!gathering || gathering->painter != &painter) {
        painter.save();
        painter.setPen(colour);
        for (const QGlyphRun& run : runs)
            painter.drawGlyphRun(origin, run);
        painter.restore();
        return;
    }
    for (const QGlyphRun& run : runs) {
        const QRawFont font = run.rawFont();
        // A page uses few pairs of face and colour, so a linear search will do. New pairs go to
        // the end, which makes the final drawing order that of first use.
        auto found = std::find_if(gathering->runs.begin(), gathering->runs.end(), [&](const GatheredRun& gathered) {
            return gathered.font == font && gathered.colour == colour;
        });
        if (found == gathering->runs.end())
            found = gathering->runs.insert(found, GatheredRun{font, colour, {}, {}});
        // The sum a painter forms when it places the run at the origin.
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        found->glyphs.append(glyphs);
        for (const QPointF& position : positions)
            found->positions.append(origin + position);
    }
}

// Tries the kept glyphs first, then a fresh layout whose glyphs may be gathered, and last the
// layout's own drawing. The result is the natural width of the text as shown, after shortening, or
// 0 when nothing is drawn.
double drawLine(QPainter& painter, const QString& text, const QFont& font, const QColor& colour, double left,
                double width, double baseline, Qt::Alignment alignment, Elide elide)
{
    if (text.isEmpty() || width <= 0)
        return 0;
    if (keptLines) {
        const KeptLine& kept = keptLine(text, font, width, elide);
        if (!kept.drawn)
            return 0;
        // A kept line with right-to-left runs falls through and is laid out again below.
        if (kept.placeable) {
            placeGlyphs(painter, QPointF(alignedLeft(left, width, kept.natural, alignment), baseline - kept.ascent),
                        kept.runs, colour);
            return kept.natural;
        }
    }
    return withLine(text, font, width, elide, 0.0, [&](const QTextLine& line) {
        const double natural = line.naturalTextWidth();
        const QPointF origin(alignedLeft(left, width, natural, alignment), baseline - line.ascent());
        if (gathering) {
            if (const QList<QGlyphRun> runs = line.glyphRuns(); placeable(runs)) {
                placeGlyphs(painter, origin, runs, colour);
                return natural;
            }
        }
        painter.save();
        painter.setPen(colour);
        line.draw(&painter, origin);
        painter.restore();
        return natural;
    });
}

// The column without a width takes what the fixed widths and gaps leave. For a width of 500 and
// columns of 100, none and 80, the gaps take 12 and the open column gets 308, so the cells start
// at left, left + 106 and left + 420. If the fixed columns already overfill the table it gets 0,
// and drawLine() then skips its text.
std::vector<Cell> cells(const std::vector<Column>& columns, double left, double width)
{
    double fixed = 0;
    for (const Column& column : columns)
        fixed += column.width.value_or(0);
    const double gaps = columns.empty() ? 0 : cellGap * static_cast<double>(columns.size() - 1);
    const double flexible = std::max(0.0, width - fixed - gaps);
    std::vector<Cell> result;
    double x = left;
    for (const Column& column : columns) {
        const double w = column.width.value_or(flexible);
        result.push_back({x, w});
        x += w + cellGap;
    }
    return result;
}

void tableHeader(QPainter& painter, const std::vector<Column>& columns, double left, double top, double width)
{
    const QFont font = PrintFont::header();
    const QFontMetricsF m = metrics(font);
    // The rule is 0.75 points thick and ends exactly at the bottom of the band: for top 100 it
    // runs from 121.25 to 122.
    const double ruleTop = top + bandHeight - 0.75;
    // The title line stands 4 points above the rule, with 4 points above it.
    const double baseline = ruleTop - 4 - m.descent();
    const auto placed = cells(columns, left, width);
    for (std::size_t i = 0; i < columns.size(); ++i)
        drawLine(painter, columns[i].title.toUpper(), font, Ink::secondary(), placed[i].x, placed[i].width, baseline,
                 columns[i].alignment);
    painter.fillRect(QRectF(left, ruleTop, width, 0.75), Ink::text());
}

void tableTitle(QPainter& painter, const QString& title, bool continued, double left, double top)
{
    const QFont font = PrintFont::block();
    const double baseline = top + bandHeight - metrics(font).descent();
    // The width of 1e4 is far beyond either paper, so a title is in practice not shortened and may
    // run past the body.
    drawLine(painter, continued ? title + QStringLiteral(" (cont.)") : title, font, Ink::text(), left, 1e4, baseline);
}

void pageFrame(QPainter& painter, const Paper& paper, const QString& title, int number, int count)
{
    // Covers the whole sheet, so the frame has to be drawn before the page's contents.
    painter.fillRect(QRectF(0, 0, paper.width, paper.height), Qt::white);
    const QFont font = PrintFont::small();
    const double bottom = paper.height - Paper::margin;
    const double baseline = bottom - metrics(font).descent();
    const double left = Paper::margin;
    const double width = paper.bodyWidth();
    const QString pageText =
        QStringLiteral("Page ") + QString::number(number) + QStringLiteral(" of ") + QString::number(count);
    // Measured first so that the title gets the rest of the line less a 12-point gap. On A4 the
    // body is 523 wide; a page text of 50 leaves 461, and a longer title is shortened while the
    // page number stays whole.
    const double pageWidth = metrics(font).horizontalAdvance(pageText);
    drawLine(painter, pageText, font, Ink::secondary(), left, width, baseline, Qt::AlignRight, Elide::none);
    drawLine(painter, title + QStringLiteral(" \u00B7 Cue Sheet"), font, Ink::secondary(), left, width - pageWidth - 12,
             baseline);
}

} // namespace brevant::CueSheetPDF
