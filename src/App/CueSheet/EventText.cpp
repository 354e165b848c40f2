#include "App/CueSheet/EventText.h"

#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <mutex>

#include "App/CueSheet/CueSheetPDF.h"

namespace brevant::CueSheetPDF {
namespace {

struct Paragraph {
    QString text;
    int boldLength = 0;
};

QString unifiedBreaks(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

// The joined text cut at its line feeds; the name's share of each piece is bold.
std::vector<Paragraph> paragraphs(const QString& name, const QString& detail)
{
    const QString bold = unifiedBreaks(name);
    const QString regular = unifiedBreaks(detail);
    const QString joined = !bold.isEmpty() && !regular.isEmpty() ? bold + QStringLiteral(" \u2014 ") + regular
                                                                   : bold + regular;
    std::vector<Paragraph> result;
    qsizetype offset = 0;
    for (const QString& piece : joined.split(u'\n')) {
        const auto boldLeft = std::clamp<qsizetype>(bold.size() - offset, 0, piece.size());
        result.push_back({piece, static_cast<int>(boldLeft)});
        offset += piece.size() + 1;
    }
    return result;
}

// Breaks every paragraph into lines of the column width and hands each line, numbered over the
// whole text, to `visit` while its layout is alive. An empty paragraph is one empty line.
template <class Visit>
int breakLines(const QString& name, const QString& detail, double width, Visit visit)
{
    static const QFont regular = PrintFont::body();
    static const QFont bold = PrintFont::bodyBold();
    int index = 0;
    for (const Paragraph& paragraph : paragraphs(name, detail)) {
        if (paragraph.text.isEmpty()) {
            ++index;
            continue;
        }
        QTextLayout layout(paragraph.text, regular, pointDevice());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        if (paragraph.boldLength > 0) {
            QTextLayout::FormatRange range;
            range.start = 0;
            range.length = paragraph.boldLength;
            range.format.setFont(bold);
            layout.setFormats({range});
        }
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i)
            visit(layout.lineAt(i), index++);
    }
    return std::max(index, 1);
}

} // namespace

double eventBaseline()
{
    const QFontMetricsF m = metrics(PrintFont::body());
    return (eventLine - (m.ascent() + m.descent())) / 2 + m.ascent();
}

int eventTextLines(const QString& name, const QString& detail, double width)
{
    static std::mutex mutex;
    static QHash<QString, int> memo;
    QString key = QString::number(width, 'g', 10);
    key += u'\x1f';
    key += name;
    key += u'\x1f';
    key += detail;
    {
        const std::lock_guard lock(mutex);
        if (const auto found = memo.constFind(key); found != memo.constEnd())
            return *found;
    }
    const int lines = breakLines(name, detail, width, [](const QTextLine&, int) {});
    const std::lock_guard lock(mutex);
    if (memo.size() > 200000) // a bound for long sessions; measuring again is cheap enough
        memo.clear();
    memo.insert(key, lines);
    return lines;
}

void drawEventText(QPainter& painter, const QString& name, const QString& detail, double left, double top,
                   double width, int firstLine, int lines)
{
    const double baseline = eventBaseline();
    painter.save();
    painter.setPen(Ink::text());
    breakLines(name, detail, width, [&](const QTextLine& line, int index) {
        if (index < firstLine || index >= firstLine + lines)
            return;
        const double y = top + (index - firstLine) * eventLine + baseline - line.ascent();
        line.draw(&painter, QPointF(left, y));
    });
    painter.restore();
}

} // namespace brevant::CueSheetPDF
