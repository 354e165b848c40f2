#include "App/CueSheet/EventText.h"

#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <array>
#include <mutex>
#include <optional>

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

// The joined text cut at its line feeds; the name's share of each run is bold.
std::vector<Paragraph> paragraphs(const QString& name, const QString& detail)
{
    const QString bold = unifiedBreaks(name);
    const QString regular = unifiedBreaks(detail);
    const QString joined = !bold.isEmpty() && !regular.isEmpty() ? bold + QStringLiteral(" \u2014 ") + regular
                                                                   : bold + regular;
    std::vector<Paragraph> result;
    qsizetype offset = 0;
    for (const QString& run : joined.split(u'\n')) {
        const auto boldLeft = std::clamp<qsizetype>(bold.size() - offset, 0, run.size());
        result.push_back({run, static_cast<int>(boldLeft)});
        offset += run.size() + 1;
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

// Advances of the Latin-1 characters of one face, to settle the common case (a short line of
// Western text) without laying the text out.
class LatinAdvances {
public:
    explicit LatinAdvances(const QFont& font)
    {
        const QFontMetricsF m = metrics(font);
        for (int c = 0; c < 256; ++c)
            advance_[static_cast<std::size_t>(c)] = m.horizontalAdvance(QChar(c));
    }
    // The summed advances, or none when a character is outside Latin-1 or a control character.
    std::optional<double> width(QStringView text) const
    {
        double sum = 0;
        for (const QChar c : text) {
            if (c.unicode() > 0xFF || c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
                return std::nullopt;
            sum += advance_[c.unicode()];
        }
        return sum;
    }

private:
    std::array<double, 256> advance_{};
};

// True when the text certainly stands on one line of the column: plain Latin-1 whose advances,
// with room to spare for kerning, are well inside the width. Anything closer is laid out.
bool plainlyOneLine(const QString& name, const QString& detail, double width)
{
    static const LatinAdvances regular(PrintFont::body());
    static const LatinAdvances bold(PrintFont::bodyBold());
    const auto nameWidth = bold.width(name);
    const auto detailWidth = regular.width(detail);
    if (!nameWidth || !detailWidth)
        return false;
    static const double dashWidth = metrics(PrintFont::body()).horizontalAdvance(QStringLiteral(" \u2014 "));
    const double dash = !name.isEmpty() && !detail.isEmpty() ? dashWidth : 0;
    return (*nameWidth + dash + *detailWidth) * 1.03 + 2 < width;
}

} // namespace

double eventBaseline()
{
    const QFontMetricsF m = metrics(PrintFont::body());
    return (eventLine - (m.ascent() + m.descent())) / 2 + m.ascent();
}

namespace {

struct MeasureKey {
    double width;
    QString name;
    QString detail;
    bool operator==(const MeasureKey&) const = default;
};

size_t qHash(const MeasureKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.width, key.name, key.detail);
}

} // namespace

int laidOutLines(const QString& name, const QString& detail, double width)
{
    return breakLines(name, detail, width, [](const QTextLine&, int) {});
}

int eventTextLines(const QString& name, const QString& detail, double width)
{
    if (plainlyOneLine(name, detail, width))
        return 1;
    static std::mutex mutex;
    static QHash<MeasureKey, int> memo;
    const MeasureKey key{width, name, detail};
    {
        const std::lock_guard lock(mutex);
        if (const auto found = memo.constFind(key); found != memo.constEnd())
            return *found;
    }
    const int lines = laidOutLines(name, detail, width);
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
