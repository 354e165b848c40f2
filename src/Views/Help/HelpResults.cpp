/*
 * Lays out and paints the results of a help search by arithmetic. layOut walks topics, groups and
 * entries from top to bottom and serves two ends: with a list it records a frame for each thing to
 * draw, without one it only sums the height. heightForWidth and sizeHint use the sum, while
 * paintEvent draws the recorded items that meet the exposed area. Items point into the caller's
 * results, so setResults drops them when the results are replaced. Measuring and painting share
 * textLeft, the fonts and the text cache, and must go on agreeing, or text would overrun its row.
 */
#include "Views/Help/HelpResults.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "Views/Help/Helpline.h"
#include "Views/Help/KeyCap.h"
#include "Views/Theme/Glyphs.h"
#include "Views/Theme/Paint.h"
#include "Views/Theme/Theme.h"

namespace brevant {

namespace {

// The measures of the topic pages' widgets, so that results look like the pages they come from.
constexpr double pageSpacing = 16;
constexpr double titleGap = 4;
constexpr double rowPadX = 12;
constexpr double rowPadY = 8;
constexpr double resultRowSpacing = 12;
constexpr double capColumn = 118;
constexpr double symbolWidth = 18;
constexpr double symbolHeight = 16;
constexpr double symbolAbove = 1;
constexpr double keyGap = 2;
constexpr double headerSymbolBox = 20;
constexpr double headerSymbolSide = 14;
constexpr double headerSpacing = 8;
constexpr double groupTitlePad = 8;
constexpr double radius = 6;

const QFont& topicFont()
{
    static const QFont font = Font::make(14, FontWeight::bold);
    return font;
}

const QFont& keyFont()
{
    static const QFont font = Font::make(12, FontWeight::semibold);
    return font;
}

const QFont& groupTitleFont()
{
    static const QFont font = [] {
        QFont f = Font::sectionLabel();
        f.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        return f;
    }();
    return font;
}

// Rounded up, so that a line never gets less than its font's height: 14.2 becomes 15.
double lineHeight(const QFont& font)
{
    return std::ceil(QFontMetricsF(font).height());
}

double capWidth(const HelpEntry& entry)
{
    return std::max(capColumn, std::ceil(KeyCapPaint::size(entry.key).width()));
}

// A symbol row's text starts at 12 + 18 + 12 = 42; a row whose cap fits the 118 column starts at
// 12 + 118 + 12 = 142.
double textLeft(const HelpEntry& entry, bool keycap)
{
    return rowPadX + (keycap ? capWidth(entry) : symbolWidth) + resultRowSpacing;
}

} // namespace

HelpResults::HelpResults(QWidget* parent) : QWidget(parent)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The height depends on how the entry texts wrap, so the parent layout has to ask
    // heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void HelpResults::setResults(const std::vector<HelpTopic>* results, const QString& status)
{
    results_ = results;
    status_ = status;
    // No widget width is -1, so the next items() lays out afresh. The old items are cleared here
    // because they point into the former results. The text cache stays, being keyed by entry and
    // not by result.
    itemsWidth_ = -1;
    items_.clear();
    updateGeometry();
    update();
}

const std::vector<HelpResults::Item>& HelpResults::items() const
{
    // Laid out only when asked for and only when the width has changed since; the contents hold
    // until the next setResults or change of width.
    if (itemsWidth_ != width()) {
        items_.clear();
        layOut(width(), &items_);
        itemsWidth_ = width();
    }
    return items_;
}

int HelpResults::heightForWidth(int width) const
{
    return int(std::ceil(layOut(width, nullptr)));
}

QSize HelpResults::sizeHint() const
{
    const int width = std::max(this->width(), 400);
    return {width, heightForWidth(width)};
}

const QStaticText& HelpResults::text(const HelpEntry& entry, double width) const
{
    // The width is rounded for the key, and the text is laid out at that rounded width, so 299.6
    // and 300.3 share one layout at 300. The entry's id stands for its text: an entry whose text
    // changed under the same id would still show the old one.
    const std::pair<QUuid, int> key(entry.id, int(std::lround(width)));
    if (const auto found = texts_.constFind(key); found != texts_.constEnd())
        return *found;
    QStaticText text(entry.text);
    text.setTextFormat(Qt::PlainText);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    text.setTextOption(option);
    text.setTextWidth(std::max(double(key.second), 1.0));
    // Prepared for the font that paintEvent sets; drawing with another font or scale would make
    // QStaticText lay it out again.
    text.prepare(QTransform(), Font::bodyText());
    return *texts_.insert(key, text);
}

// Lays the results out at `width`, filling `items` when given; the height they take.
double HelpResults::layOut(double width, std::vector<Item>* items) const
{
    const auto add = [items](Item item) {
        if (items)
            items->push_back(item);
    };
    double y = 0;
    // The status line takes its height even without results, so a null list gives one line.
    add({Part::status, QRectF(0, y, width, lineHeight(Font::bodyText()))});
    y += lineHeight(Font::bodyText());
    if (!results_)
        return y;
    const double keyLine = lineHeight(keyFont());
    for (const HelpTopic& topic : *results_) {
        y += pageSpacing;
        const double header = std::max(headerSymbolSide + 4, lineHeight(topicFont()));
        add({Part::topic, QRectF(0, y, width, header), &topic});
        y += header;
        for (const HelpGroupData& group : topic.groups) {
            y += pageSpacing;
            if (group.title) {
                const double title = lineHeight(groupTitleFont());
                add({Part::groupTitle, QRectF(0, y, width, title), &topic, &group});
                y += title + titleGap;
            }
            const double boxTop = y;
            // The box goes in before its rows so that it is painted beneath them; its frame is set
            // once the rows have given the height.
            add({Part::box, QRectF(), &topic, &group});
            // An index, since a pointer to the item could dangle when the list grows.
            const std::size_t boxIndex = items ? items->size() - 1 : 0;
            bool first = true;
            for (const HelpEntry& entry : group.entries) {
                if (!first) {
                    add({Part::divider, QRectF(0, y, width, 1), &topic, &group});
                    y += 1;
                }
                first = false;
                const double left = textLeft(entry, group.keycaps);
                const double column = (group.keycaps ? 0 : keyLine + keyGap)
                                      + std::ceil(text(entry, std::max(1.0, width - left - rowPadX)).size().height());
                const double lead =
                    group.keycaps ? std::ceil(KeyCapPaint::size(entry.key).height()) : symbolAbove + symbolHeight;
                // The taller of lead and text column decides. A symbol row with a key line of 15
                // and text of 30 has a lead of 17 and a column of 15 + 2 + 30 = 47, so it is 16 +
                // 47 = 63 high.
                const double height = 2 * rowPadY + std::max(lead, column);
                add({Part::row, QRectF(0, y, width, height), &topic, &group, &entry});
                y += height;
            }
            if (items)
                (*items)[boxIndex].frame = QRectF(0, boxTop, width, y - boxTop);
        }
    }
    return y;
}

void HelpResults::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF exposed(event->rect());
    const QColor primary = foregroundColor(Foreground::primary);
    const QColor secondary = foregroundColor(Foreground::secondary);
    for (const Item& item : items()) {
        // Frames without height, such as the box of a group with no entries, meet nothing and are
        // skipped too.
        if (!item.frame.intersects(exposed))
            continue;
        const QRectF& frame = item.frame;
        switch (item.part) {
        case Part::status:
            painter.setFont(Font::bodyText());
            painter.setPen(secondary);
            painter.drawText(frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             QFontMetricsF(Font::bodyText()).elidedText(status_, Qt::ElideRight, frame.width()));
            break;
        case Part::topic: {
            const double top = frame.top() + (frame.height() - headerSymbolSide) / 2;
            Glyphs::paint(painter, item.topic->symbol,
                          QRectF((headerSymbolBox - headerSymbolSide) / 2, top, headerSymbolSide, headerSymbolSide),
                          primary);
            const double left = headerSymbolBox + headerSpacing;
            painter.setFont(topicFont());
            painter.setPen(primary);
            painter.drawText(QRectF(left, frame.top(), frame.width() - left, frame.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.topic->title);
            break;
        }
        case Part::groupTitle:
            painter.setFont(groupTitleFont());
            painter.setPen(foregroundColor(Foreground::tertiary));
            painter.drawText(frame.adjusted(groupTitlePad, 0, -groupTitlePad, 0),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, item.group->title->toUpper());
            break;
        case Part::box: {
            paint::fillRounded(painter, frame, radius, Color::groupFill());
            // The outline as a filled ring: stroking a tall box costs more than all its rows.
            QPainterPath ring;
            // With the odd-even rule the area inside both rectangles stays unfilled, which leaves
            // a band one pixel wide.
            ring.setFillRule(Qt::OddEvenFill);
            ring.addRoundedRect(frame, radius, radius);
            ring.addRoundedRect(frame.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
            painter.fillPath(ring, Color::hairline());
            break;
        }
        case Part::divider:
            painter.fillRect(frame, Color::hairline());
            break;
        case Part::row: {
            const HelpEntry& entry = *item.entry;
            const bool keycap = item.group->keycaps;
            const double top = frame.top() + rowPadY;
            if (keycap) {
                KeyCapPaint::paint(painter, QPointF(rowPadX, top), entry.key);
            } else {
                const QColor tint = entry.tint ? Helpline::tintColour(*entry.tint).value_or(secondary) : secondary;
                const double side = Glyphs::side(Font::bodyText());
                const QRectF box(rowPadX, top + symbolAbove, symbolWidth, symbolHeight);
                Glyphs::paint(painter, entry.symbol.value_or(QStringLiteral("circle.fill")),
                              QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side), tint);
            }
            const double left = textLeft(entry, keycap);
            // The same sum as in layOut: it finds the cached text and keeps its wrapping within
            // the height measured for the row.
            const double column = std::max(1.0, frame.width() - left - rowPadX);
            double y = top;
            if (!keycap) {
                painter.setFont(keyFont());
                painter.setPen(primary);
                const double keyLine = lineHeight(keyFont());
                painter.drawText(QRectF(left, y, column, keyLine),
                                 Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                                 QFontMetricsF(keyFont()).elidedText(entry.key, Qt::ElideRight, column));
                y += keyLine + keyGap;
            }
            painter.setFont(Font::bodyText());
            painter.setPen(secondary);
            painter.drawStaticText(QPointF(left, y), text(entry, column));
            break;
        }
        }
    }
}

} // namespace brevant
