/*
 * Draws a printed page of one cue: on the cue's first page a title row, facts and optional
 * waveform strip, on later pages a short heading, then the table rows that fall on that page.
 * paintCuePage drives it all and keeps a running y; titleRow and factsBlock return the height they
 * used so it can move on. Which rows to print comes in as slices, each naming a table and a row
 * range. The event rows are rebuilt here from page, options and paper, so the slices must have
 * been computed from the same three values.
 */
#include <QPainter>
#include <QStringList>
#include <cmath>

#include "App/CueSheet/CueSheetPDF.h"
#include "App/CueSheet/EventText.h"
#include "App/CueSheet/PageViews.h"
#include "Kit/TimeText.h"
#include "Models/Common/HexColor.h"

namespace brevant::CueSheetPDF {
namespace {

using CueSheet::Event;

// A missing colour and a text that colorFromHex rejects both end in the same mid grey, so the
// caller always gets a colour to paint with.
QColor cueColour(const std::optional<QString>& hex)
{
    if (hex)
        if (const auto colour = colorFromHex(hex->toStdString()))
            return QColor(colour->red, colour->green, colour->blue);
    return QColor::fromRgbF(0.6f, 0.6f, 0.6f);
}

QColor kindColour(Event::Kind kind)
{
    // The switch has no default, so a compiler can warn when a new Kind lacks a colour; the return
    // after it covers values outside the enum.
    switch (kind) {
    case Event::Kind::preRoll:
    case Event::Kind::start:
    case Event::Kind::end:
        return Ink::text();
    case Event::Kind::preRollMidi:
    case Event::Kind::preRollOSC:
    case Event::Kind::midi:
    case Event::Kind::osc:
        return Ink::trigger();
    case Event::Kind::fadeIn:
    case Event::Kind::fadeOut:
        return Ink::fade();
    case Event::Kind::section:
        return Ink::section();
    case Event::Kind::loop:
        return Ink::loop();
    case Event::Kind::note:
        return Ink::note();
    }
    return Ink::text();
}

QString eventTime(double time)
{
    // Times from -0.005 up to zero print as plain zero instead of a zero with a minus sign. Below
    // that the sign is put in front of the positive time, so -4 becomes a minus and the text for
    // 4.
    if (time < -0.005)
        return u'-' + timeString(-time);
    return timeString(time > 0 ? time : 0);
}

// Lays out bar, number, name, badge and show title on one line and returns the fixed height of 52.
// The title is placed from the right edge first; the name then gets whatever room is left.
double titleRow(QPainter& painter, const QRectF& body, const CueSheet::Document& doc, const CueSheet::CuePage& page)
{
    const double top = body.top();
    const double centre = top + 17; // the colour bar, the tallest mark, sets the row's middle
    double x = body.left();
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(cueColour(page.colorHex));
    painter.drawRoundedRect(QRectF(x, top, 6, 34), 2, 2);
    painter.restore();
    x += 6 + 10;

    // Centres the box of ascent plus descent on the row's middle, so fonts of different sizes line
    // up by their middles. With centre 117, ascent 20 and descent 6 the baseline is 117 - 13 + 20
    // = 124.
    const auto baselineAt = [&](const QFont& font) {
        const QFontMetricsF m = metrics(font);
        return centre - (m.ascent() + m.descent()) / 2 + m.ascent();
    };
    const QFont numberFont = PrintFont::face(28, true);
    const QString number = QString::number(page.number);
    x += drawLine(painter, number, numberFont, Ink::text(), x, 200, baselineAt(numberFont), Qt::AlignLeft, Elide::none)
         + 10;

    const QFont bodyFont = PrintFont::body();
    // The show title takes its natural width but at most a third of the body, so a long title
    // cannot push out the cue name.
    const double titleWidth = std::min(metrics(bodyFont).horizontalAdvance(doc.title), body.width() / 3);
    const double right = body.right();
    drawLine(painter, doc.title, bodyFont, Ink::secondary(), right - titleWidth, titleWidth, baselineAt(bodyFont));

    const QFont badgeFont = PrintFont::face(9, true);
    const QString badge = QStringLiteral("SKIPPED");
    // The extra 10 is 5 of padding on each side of the text. The width is measured before the name
    // is drawn because the badge follows the name and needs its room kept free.
    const double badgeWidth = page.skip ? metrics(badgeFont).horizontalAdvance(badge) + 10 : 0;
    const QFont nameFont = PrintFont::face(20, true);
    // For example, right edge 500, title 100, x at 60 and a badge of 50 leave 500 - 100 - 10 - 60
    // - 60 = 270. The floor of zero keeps a crowded row from passing a negative width.
    const double nameRoom = std::max(0.0, right - titleWidth - 10 - x - (page.skip ? badgeWidth + 10 : 0));
    x += drawLine(painter, page.name, nameFont, Ink::text(), x, nameRoom, baselineAt(nameFont));
    if (page.skip) {
        x += 10;
        const QFontMetricsF m = metrics(badgeFont);
        const double height = m.ascent() + m.descent() + 4;
        const QRectF frame(x, centre - height / 2, badgeWidth, height);
        painter.save();
        painter.setPen(QPen(Ink::secondary(), 1));
        painter.setBrush(Qt::NoBrush);
        // The inset of half a unit keeps the stroke of the 1-wide pen inside the frame, since a
        // pen paints half its width on either side of the path.
        painter.drawRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        painter.restore();
        drawLine(painter, badge, badgeFont, Ink::secondary(), x + 5, badgeWidth - 10, baselineAt(badgeFont),
                 Qt::AlignLeft, Elide::none);
    }
    return 52;
}

void labelledLine(QPainter& painter, const QString& label, const QString& value, double left, double width, double top)
{
    const QFont font = PrintFont::body();
    const double baseline = centredBaseline(font, top, 15);
    drawLine(painter, label, font, Ink::secondary(), left, 64, baseline);
    drawLine(painter, value, font, Ink::text(), left + 72, width - 72, baseline);
}

double factsBlock(QPainter& painter, const QRectF& body, const CueSheet::CuePage& page)
{
    // Facts run down the left column first, and the left one takes the odd fact. Seven facts give
    // leftCount 4: indexes 0 to 3 go left, 4 to 6 go right on rows 0 to 2. The left column is
    // therefore never the shorter one, and its count alone sets the height.
    const std::size_t leftCount = (page.facts.size() + 1) / 2;
    const double columnWidth = (body.width() - 24) / 2;
    for (std::size_t i = 0; i < page.facts.size(); ++i) {
        const bool right = i >= leftCount;
        const std::size_t row = right ? i - leftCount : i;
        labelledLine(painter, page.facts[i].label, page.facts[i].value, body.left() + (right ? columnWidth + 24 : 0),
                     columnWidth, body.top() + 15 * static_cast<double>(row));
    }
    double height = 15 * static_cast<double>(leftCount);
    // The contents line uses the full body width below both columns and adds a row to the height
    // only when there is something to list.
    if (!page.contents.empty()) {
        QStringList contents;
        for (const QString& item : page.contents)
            contents << item;
        labelledLine(painter, QStringLiteral("Contains"), contents.join(QStringLiteral(" \u00B7 ")), body.left(),
                     body.width(), body.top() + height);
        height += 15;
    }
    return height + 10;
}

void eventRow(QPainter& painter, const Event& event, const PrintRow& row, const EventColumns& flags,
              const std::vector<Cell>& placed, double left, double top, double width, const ShapedCue* shaped)
{
    // The shading goes by event index and not by row, so all parts of a divided event share one
    // background.
    if (row.event % 2 == 0)
        painter.fillRect(QRectF(left, top, width, row.height()), Ink::zebra());
    const double lineTop = top + eventPadding;
    const double baseline = lineTop + eventBaseline();
    // c walks the placed cells in step with the header built from the same flags. It must advance
    // for each column present even when the cell stays blank, or the event text would land in the
    // wrong column.
    std::size_t c = 0;
    const bool lead = row.firstLine == 0;
    const QFont numeric = PrintFont::numeric();
    if (lead)
        drawLine(painter, eventTime(event.time), numeric, Ink::text(), placed[c].x, placed[c].width, baseline,
                 Qt::AlignRight);
    ++c;
    if (flags.bar) {
        if (lead)
            drawLine(painter, event.bar.value_or(QString()), numeric, Ink::text(), placed[c].x, placed[c].width,
                     baseline, Qt::AlignRight);
        ++c;
    }
    if (flags.timecode) {
        if (lead)
            drawLine(painter, event.timecode, numeric, Ink::text(), placed[c].x, placed[c].width, baseline);
        ++c;
    }
    if (flags.type) {
        if (lead) {
            const QColor colour = kindColour(event.kind);
            const QFont bold = PrintFont::bodyBold();
            const QFontMetricsF m = metrics(bold);
            // The middle of the text lies (ascent - descent) / 2 above the baseline: with ascent
            // 10 and descent 2 that is 4 above. The dot is 5 high, so it starts 2.5 higher still.
            const double middle = baseline - (m.ascent() - m.descent()) / 2;
            painter.save();
            painter.setPen(Qt::NoPen);
            painter.setBrush(colour);
            painter.drawEllipse(QRectF(placed[c].x, middle - 2.5, 5, 5));
            painter.restore();
            drawLine(painter, CueSheet::label(event.kind), bold, colour, placed[c].x + 9, placed[c].width - 9,
                     baseline);
        }
        ++c;
    }
    drawEventText(painter, event.name, event.detail, placed[c].x, lineTop, placed[c].width, row.firstLine, row.lines,
                  shaped);
}

} // namespace

// The State column exists only when at least one stem row has a state, which gives four or five
// columns. paintCuePage tells the two cases apart by that count, so a column added here means
// changing its test too.
std::vector<Column> stemColumns(const CueSheet::CuePage& page)
{
    const bool state = std::any_of(page.stems.begin(), page.stems.end(),
                                   [](const CueSheet::StemRow& row) { return !row.state.isEmpty(); });
    std::vector<Column> columns{{QStringLiteral("Lane"), 100.0, Qt::AlignLeft},
                                {QStringLiteral("File"), std::nullopt, Qt::AlignLeft},
                                {QStringLiteral("Level"), 54.0, Qt::AlignRight}};
    if (state)
        columns.push_back({QStringLiteral("State"), 70.0, Qt::AlignLeft});
    columns.push_back({QStringLiteral("Output"), 84.0, Qt::AlignLeft});
    return columns;
}

void paintCuePage(QPainter& painter, const QRectF& body, const CueSheet::Document& doc, const CueSheet::CuePage& page,
                  const CueSheet::Options& options, bool first, const std::vector<CueSheet::Slice>& slices,
                  const std::vector<float>* peaks, const Paper& paper, const ShapedCue* shaped)
{
    double y = body.top();
    if (first) {
        y += titleRow(painter, body, doc, page);
        y += factsBlock(painter, QRectF(body.left(), y, body.width(), body.height()), page);
        // A playlist cue gets no strip even with the waveform option on. The 116 added below is
        // the strip's 88, the legend's 14 and 14 of space.
        if (options.waveform && !page.isPlaylist) {
            paintTimelineStrip(painter, QRectF(body.left(), y, body.width(), 88), page.timeline, peaks, 16, 14);
            paintTimelineLegend(painter, QRectF(body.left(), y + 88, body.width(), 14), page.timeline);
            y += 116;
        }
    } else {
        const QFont font = PrintFont::face(14, true);
        drawLine(painter, QString::number(page.number) + QStringLiteral("  ") + page.name + QStringLiteral(" (cont.)"),
                 font, Ink::text(), body.left(), body.width(), y + metrics(font).ascent());
        y += 40;
    }

    // Table numbers in the slices index these groups, so the order option used here decides which
    // table a slice means.
    const auto groups = CueSheet::eventGroups(page.events, options.order);
    const EventColumns flags(page, options);
    const auto header = eventHeader(flags);
    const auto placed = cells(header, body.left(), body.width());
    const auto rows = eventRows(page, options, paper);
    const auto stems = stemColumns(page);
    const auto stemPlaced = cells(stems, body.left(), body.width());

    for (std::size_t s = 0; s < slices.size(); ++s) {
        const CueSheet::Slice& slice = slices[s];
        if (s > 0)
            y += 16;
        // An index within the groups is an event table; any other draws the stems. With two
        // groups, tables 0 and 1 are events and table 2 is the stems table.
        if (slice.table >= 0 && static_cast<std::size_t>(slice.table) < groups.size()) {
            const auto& group = groups[static_cast<std::size_t>(slice.table)];
            const auto& printRows = rows[static_cast<std::size_t>(slice.table)];
            if (group.title) {
                // A slice that starts beyond row 0 continues a table, and the title is told so.
                // The column header is repeated for each slice.
                tableTitle(painter, *group.title, slice.first > 0, body.left(), y);
                y += bandHeight;
            }
            tableHeader(painter, header, body.left(), y, body.width());
            y += bandHeight;
            // The second bound stops the loop at the rows that exist if a slice reaches past them.
            for (int i = slice.first; i < slice.end && i < static_cast<int>(printRows.size()); ++i) {
                const PrintRow& row = printRows[static_cast<std::size_t>(i)];
                // row.event is an index into this group's events and not into page.events; several
                // print rows may point at the same event.
                eventRow(painter, group.events[static_cast<std::size_t>(row.event)], row, flags, placed, body.left(), y,
                         body.width(), shaped);
                y += row.height();
            }
        } else {
            tableTitle(painter, QStringLiteral("Stems & Routing"), slice.first > 0, body.left(), y);
            y += bandHeight;
            tableHeader(painter, stems, body.left(), y, body.width());
            y += bandHeight;
            // Five columns mean that stemColumns added State.
            const bool state = stems.size() == 5;
            for (int i = slice.first; i < slice.end && i < static_cast<int>(page.stems.size()); ++i) {
                const auto& stem = page.stems[static_cast<std::size_t>(i)];
                const QFont font = PrintFont::body();
                const double baseline = centredBaseline(font, y, 15);
                std::size_t c = 0;
                // Each call draws in the current column and steps to the next, so the calls below
                // must follow the column order of stemColumns. Skipping the State call when that
                // column is absent puts the output in the fourth cell.
                const auto cell = [&](const QString& text, const QFont& f, Qt::Alignment align) {
                    drawLine(painter, text, f, Ink::text(), stemPlaced[c].x, stemPlaced[c].width, baseline, align,
                             Elide::middle);
                    ++c;
                };
                cell(stem.slot, font, Qt::AlignLeft);
                cell(stem.file, font, Qt::AlignLeft);
                cell(stem.level, PrintFont::numeric(), Qt::AlignRight);
                if (state)
                    cell(stem.state, font, Qt::AlignLeft);
                cell(stem.output, font, Qt::AlignLeft);
                y += 15;
            }
        }
    }
}

} // namespace brevant::CueSheetPDF
