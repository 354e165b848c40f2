/*
 * Paints the cue sheet pages that carry the running order of cues and the table of lanes and
 * outputs. The running-order columns come from fields alone: runningOrderColumns strips its list
 * down to plain columns, and paintSummaryPage uses both, so a field, its column and its placed
 * cell share one position. The caller chooses the rows of a page by passing slices, and painting
 * moves a y coordinate down the body through heading, table headers and rows. Nothing here is
 * measured against the bottom of the page, so the slices must already fit.
 */
#include <QDateTime>
#include <QPainter>
#include <QStringList>

#include "App/CueSheet/CueSheetText.h"
#include "App/CueSheet/PageViews.h"
#include "Kit/AppDate.h"
#include "Kit/TimeText.h"
#include "Models/Common/HexColor.h"

namespace brevant::CueSheetPDF {
namespace {

// Says what a column prints, so that runningOrderRow can pick a cell's text by meaning. A column's
// position would not do, because it shifts when the optional columns are left out.
enum class Field { number, name, length, timecode, tempo, preRoll, flow, fire };

struct FieldColumn {
    Field field;
    Column column;
};

// Columns print in the order they are added. The cue name has no fixed width, unlike the rest,
// whose widths come to 270, or to 384 with both timecode and control switched on.
std::vector<FieldColumn> fields(const CueSheet::Options& options)
{
    std::vector<FieldColumn> list{
        {Field::number, {QStringLiteral("#"), 18.0, Qt::AlignRight}},
        {Field::name, {QStringLiteral("Cue"), std::nullopt, Qt::AlignLeft}},
        {Field::length, {QStringLiteral("Length"), 50.0, Qt::AlignRight}},
    };
    if (options.timecode)
        list.push_back({Field::timecode, {QStringLiteral("Timecode"), 64.0, Qt::AlignLeft}});
    list.push_back({Field::tempo, {QStringLiteral("BPM"), 34.0, Qt::AlignRight}});
    list.push_back({Field::preRoll, {QStringLiteral("Pre-roll"), 68.0, Qt::AlignLeft}});
    list.push_back({Field::flow, {QStringLiteral("Then"), 100.0, Qt::AlignLeft}});
    if (options.control)
        list.push_back({Field::fire, {QStringLiteral("Key \u00B7 MIDI"), 50.0, Qt::AlignLeft}});
    return list;
}

// Falls back to mid grey both when the cue has no colour and when colorFromHex cannot read the one
// it has.
QColor swatchColour(const std::optional<QString>& hex)
{
    if (hex)
        if (const auto colour = colorFromHex(hex->toStdString()))
            return QColor(colour->red, colour->green, colour->blue);
    return QColor::fromRgbF(0.6f, 0.6f, 0.6f);
}

// Returns the height to leave for the header, a fixed 80 wherever y has got to, so the table below
// starts at the same place with or without a setlist line. Larger fonts or further lines here have
// to be weighed against that number.
double headerBlock(QPainter& painter, const QRectF& body, const CueSheet::Document& doc,
                   const CueSheet::Options& options)
{
    const QFont titleFont = PrintFont::face(24, true);
    const QFontMetricsF titleMetrics = metrics(titleFont);
    double y = body.top();
    const double titleBaseline = y + titleMetrics.ascent();
    const QString date = AppDate::longDate.format(QDateTime::currentDateTime());
    // Measured before the title is drawn, because the date is printed uncut at the right edge and
    // the title gets what remains, less a gap of 12. In a body 500 wide with a date of 90, the
    // title may take 398.
    const double dateWidth = metrics(PrintFont::body()).horizontalAdvance(date);
    drawLine(painter, date, PrintFont::body(), Ink::secondary(), body.left(), body.width(), titleBaseline,
             Qt::AlignRight, Elide::none);
    drawLine(painter, doc.title, titleFont, Ink::text(), body.left(), body.width() - dateWidth - 12, titleBaseline);
    y += titleMetrics.ascent() + titleMetrics.descent() + 4;
    if (doc.setlist) {
        const QFont setlistFont = PrintFont::face(13, false);
        const QFontMetricsF m = metrics(setlistFont);
        drawLine(painter, QStringLiteral("Setlist: ") + *doc.setlist, setlistFont, Ink::secondary(), body.left(),
                 body.width(), y + m.ascent());
        y += m.ascent() + m.descent() + 4;
    }
    y += 2;
    // The optional entries join a list that is put together at the end, so no separator is left
    // hanging when timecode or OSC target is absent.
    QStringList parts{CueSheet::text::counted(static_cast<long long>(doc.cues.size()), QStringLiteral("cue")),
                      QStringLiteral("Running time ") + timeString(doc.totalLength)};
    if (options.timecode)
        parts << QStringLiteral("Timecode ") + doc.rateLabel;
    if (doc.oscTarget)
        parts << QStringLiteral("OSC to ") + *doc.oscTarget;
    drawLine(painter, parts.join(CueSheet::text::dot), PrintFont::body(), Ink::secondary(), body.left(), body.width(),
             y + metrics(PrintFont::body()).ascent());
    return 80;
}

// index is the cue's position in the whole document, not on the page, so the striping carries on
// across pages. list and placed are read with the same c and must therefore come from the same
// options.
void runningOrderRow(QPainter& painter, const CueSheet::CueRow& row, int index, const std::vector<FieldColumn>& list,
                     const std::vector<Cell>& placed, double left, double top, double width)
{
    // Must equal the step by which paintSummaryPage moves y after a row, or stripes and text would
    // overlap or drift apart.
    constexpr double height = 18;
    if (index % 2 == 0)
        painter.fillRect(QRectF(left, top, width, height), Ink::zebra());
    const QColor ink = row.skip ? Ink::secondary() : Ink::text();
    for (std::size_t c = 0; c < list.size(); ++c) {
        const Cell cell = placed[c];
        const Qt::Alignment align = list[c].column.alignment;
        const auto cellText = [&](const QString& text, const QFont& font) {
            drawLine(painter, text, font, ink, cell.x, cell.width, centredBaseline(font, top, height), align);
        };
        switch (list[c].field) {
        case Field::number:
            cellText(QString::number(row.number), PrintFont::body());
            break;
        case Field::name: {
            // Saved and restored because the missing pen and the swatch brush would otherwise stay
            // set for whatever is drawn next.
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(swatchColour(row.colorHex));
            // A bar 3 wide and 10 high, centred by starting (18 - 10) / 2 = 4 below the row's top.
            // The name starts 7 in, which leaves 4 between them, and its width shrinks by the same
            // 7 to keep the right edge of the cell.
            painter.drawRoundedRect(QRectF(cell.x, top + (height - 10) / 2, 3, 10), 1, 1);
            painter.restore();
            const QFont font = PrintFont::bodyBold();
            drawLine(painter, row.name, font, ink, cell.x + 7, cell.width - 7, centredBaseline(font, top, height));
            break;
        }
        case Field::length:
            cellText(timeString(row.length), PrintFont::numeric());
            break;
        case Field::timecode:
            cellText(row.timecode, PrintFont::numeric());
            break;
        case Field::tempo:
            cellText(row.tempo, PrintFont::numeric());
            break;
        case Field::preRoll:
            cellText(row.preRoll, PrintFont::body());
            break;
        case Field::flow:
            cellText(row.flow, PrintFont::body());
            break;
        case Field::fire:
            cellText(row.fire, PrintFont::body());
            break;
        }
    }
}

} // namespace

std::vector<Column> runningOrderColumns(const CueSheet::Options& options)
{
    std::vector<Column> columns;
    for (const FieldColumn& entry : fields(options))
        columns.push_back(entry.column);
    return columns;
}

void paintSummaryPage(QPainter& painter, const QRectF& body, const CueSheet::Document& doc,
                      const CueSheet::Options& options, bool first, const std::vector<CueSheet::Slice>& slices)
{
    double y = body.top();
    if (first) {
        y += headerBlock(painter, body, doc, options);
    } else {
        const QFont font = PrintFont::face(14, true);
        drawLine(painter, doc.title + QStringLiteral(" \u2014 Running Order (cont.)"), font, Ink::text(), body.left(),
                 body.width(), y + metrics(font).ascent());
        y += 40;
    }
    const auto list = fields(options);
    const auto columns = runningOrderColumns(options);
    const auto placed = cells(columns, body.left(), body.width());
    // The rows below address these by position 0, 1 and 2, so a reordering here has to be repeated
    // there.
    const std::vector<Column> laneColumns{{QStringLiteral("Lane"), std::nullopt, Qt::AlignLeft},
                                          {QStringLiteral("Role"), 60.0, Qt::AlignLeft},
                                          {QStringLiteral("Output"), 110.0, Qt::AlignLeft}};
    const auto lanePlaced = cells(laneColumns, body.left(), body.width());
    for (std::size_t s = 0; s < slices.size(); ++s) {
        const CueSheet::Slice& slice = slices[s];
        // The gap separates two tables on one page; the first follows the heading directly.
        if (s > 0)
            y += 16;
        if (slice.table == 0) {
            tableHeader(painter, columns, body.left(), y, body.width());
            y += bandHeight;
            // end is exclusive, and the second bound clips a slice reaching past the last cue:
            // with 5 cues, a slice from 3 to 8 paints the rows 3 and 4.
            for (int i = slice.first; i < slice.end && i < static_cast<int>(doc.cues.size()); ++i) {
                runningOrderRow(painter, doc.cues[static_cast<std::size_t>(i)], i, list, placed, body.left(), y,
                                body.width());
                y += 18;
            }
        } else {
            // This table takes two bands, one for its title and one for its column headers, where
            // the running order takes one. A slice that starts after row 0 is a continuation,
            // which the flag passes on.
            tableTitle(painter, QStringLiteral("Lanes & Outputs"), slice.first > 0, body.left(), y);
            y += bandHeight;
            tableHeader(painter, laneColumns, body.left(), y, body.width());
            y += bandHeight;
            const QFont font = PrintFont::body();
            for (int i = slice.first; i < slice.end && i < static_cast<int>(doc.layout.size()); ++i) {
                const auto& row = doc.layout[static_cast<std::size_t>(i)];
                // The 15 is the row height and has to match the step at the end of the loop.
                const double baseline = centredBaseline(font, y, 15);
                drawLine(painter, row.name, font, Ink::text(), lanePlaced[0].x, lanePlaced[0].width, baseline);
                drawLine(painter, row.role.value_or(QString()), font, Ink::text(), lanePlaced[1].x, lanePlaced[1].width,
                         baseline);
                drawLine(painter, row.output, font, Ink::text(), lanePlaced[2].x, lanePlaced[2].width, baseline);
                y += 15;
            }
        }
    }
}

} // namespace brevant::CueSheetPDF
