#include "App/CueSheet/EventText.h"

#include <QHash>
#include <QPainter>
#include <QTextLayout>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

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
    const QString joined =
        !bold.isEmpty() && !regular.isEmpty() ? bold + QStringLiteral(" \u2014 ") + regular : bold + regular;
    std::vector<Paragraph> result;
    qsizetype offset = 0;
    for (const QString& run : joined.split(u'\n')) {
        const auto boldLeft = std::clamp<qsizetype>(bold.size() - offset, 0, run.size());
        result.push_back({run, static_cast<int>(boldLeft)});
        offset += run.size() + 1;
    }
    return result;
}

struct TextFaces {
    QFont regular;
    QFont bold;
};

const TextFaces& sharedFaces()
{
    static const TextFaces faces{PrintFont::body(), PrintFont::bodyBold()};
    return faces;
}

// Breaks every paragraph into lines of the column width and hands each line, numbered over the
// whole text, to `visit` while its layout is alive. An empty paragraph is one empty line.
// A drawn layout keeps its shaped glyphs: without the cache drawing shapes the text again.
template <class Visit>
int breakLines(const QString& name, const QString& detail, double width, bool drawn, const TextFaces& faces,
               Visit visit)
{
    const QFont& regular = faces.regular;
    const QFont& bold = faces.bold;
    int index = 0;
    for (const Paragraph& paragraph : paragraphs(name, detail)) {
        if (paragraph.text.isEmpty()) {
            ++index;
            continue;
        }
        QTextLayout layout(paragraph.text, regular, pointDevice());
        layout.setCacheEnabled(drawn);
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

// Counts the lines of plain Western text without a layout, breaking at spaces as the layout
// does for such text: words are measured whole (memoised, kerning included) and the kerning
// between a space and its neighbours is taken from the face's pairs. A break that rounding could
// decide is left to the layout, as is every text with other break opportunities (hyphens,
// slashes, brackets, other scripts) or runs of spaces.
class PlainLineCounter {
public:
    PlainLineCounter()
    {
        const std::array<QFont, 2> faces{PrintFont::body(), PrintFont::bodyBold()};
        for (std::size_t f = 0; f < faces.size(); ++f) {
            const QFontMetricsF m = metrics(faces[f]);
            Face& face = faces_[f];
            face.font = faces[f];
            face.space = m.horizontalAdvance(u' ');
            for (int c = 0x21; c < 0x100; ++c) {
                const QString alone(QChar{c});
                const double width = m.horizontalAdvance(alone);
                face.before[static_cast<std::size_t>(c)] = width + face.space - m.horizontalAdvance(alone + u' ');
                face.after[static_cast<std::size_t>(c)] = width + face.space - m.horizontalAdvance(u' ' + alone);
            }
        }
        const QFontMetricsF m = metrics(faces[0]);
        dash_ = m.horizontalAdvance(QStringLiteral("\u2014"));
        dashBefore_ = dash_ + faces_[0].space - m.horizontalAdvance(QStringLiteral("\u2014 "));
        dashAfter_ = dash_ + faces_[0].space - m.horizontalAdvance(QStringLiteral(" \u2014"));
    }

    // The line count of the whole text, or none when the layout has to decide.
    std::optional<int> lines(const std::vector<Paragraph>& paragraphs, double width)
    {
        const std::lock_guard lock(mutex_);
        int total = 0;
        for (const Paragraph& paragraph : paragraphs) {
            const auto counted = paragraphLines(paragraph, width);
            if (!counted)
                return std::nullopt;
            total += *counted;
        }
        return std::max(total, 1);
    }

private:
    struct WordHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view word) const { return std::hash<std::u16string_view>{}(word); }
    };

    struct Face {
        QFont font;
        double space = 0;
        // How much kerning narrows a character followed, or preceded, by a space.
        std::array<double, 256> before{};
        std::array<double, 256> after{};
        std::unordered_map<std::u16string, double, WordHash, std::equal_to<>> words;
    };

    // Characters that give no break opportunity of their own next to each other: ASCII letters, digits
    // and the punctuation that never breaks beside them (accented letters measured alone differ).
    static bool counted(QChar c)
    {
        const char16_t u = c.unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9'))
            return true;
        switch (u) {
        case u'.':
        case u',':
        case u':':
        case u';':
        case u'\'':
        case u'"':
        case u'#':
        case u'&':
        case u'\u00B7':
            return true;
        default:
            return false;
        }
    }

    static bool isDash(QStringView word) { return word.size() == 1 && word.front() == u'\u2014'; }

    double wordWidth(QStringView word, bool bold)
    {
        if (isDash(word))
            return dash_;
        Face& face = faces_[bold ? 1 : 0];
        const std::u16string_view key(word.utf16(), static_cast<std::size_t>(word.size()));
        if (const auto found = face.words.find(key); found != face.words.end())
            return found->second;
        const double width = metrics(face.font).horizontalAdvance(word.toString());
        if (face.words.size() > 100000) // a bound for long sessions
            face.words.clear();
        face.words.emplace(key, width);
        return width;
    }

    // What kerning takes off a space between two words; a change of face between them stops it.
    double gapKern(QStringView left, bool leftBold, bool spaceBold, QStringView right, bool rightBold) const
    {
        const Face& face = faces_[spaceBold ? 1 : 0];
        double kern = 0;
        if (leftBold == spaceBold)
            kern += isDash(left) ? dashBefore_ : face.before[left.back().unicode()];
        if (rightBold == spaceBold)
            kern += isDash(right) ? dashAfter_ : face.after[right.front().unicode()];
        return kern;
    }

    std::optional<int> paragraphLines(const Paragraph& paragraph, double width)
    {
        const QString& text = paragraph.text;
        if (text.isEmpty())
            return 1;
        // Covers rounding to the layout's fixed-point units and a last glyph's overhang.
        constexpr double rounding = 0.1;
        int lines = 1;
        double used = 0; // the width of the line so far
        QStringView last;
        bool lastBold = false;
        const qsizetype n = text.size();
        qsizetype i = 0;
        while (i < n) {
            const qsizetype start = i;
            while (i < n && text[i] != u' ') {
                const QChar c = text[i];
                // The dash joining name and detail stands between spaces as a word of its own.
                if (!counted(c) && !(c == u'\u2014' && i == start && (i + 1 == n || text[i + 1] == u' ')))
                    return std::nullopt;
                ++i;
            }
            if (i == start)
                return std::nullopt; // a leading or doubled space
            const bool bold = start < paragraph.boldLength;
            if (bold && i > paragraph.boldLength)
                return std::nullopt;
            const QStringView word = QStringView(text).mid(start, i - start);
            // The face joins these into ligatures inside a run, which a word measured alone may not.
            for (qsizetype k = 1; k < word.size(); ++k)
                if (word[k - 1] == u'f' && (word[k] == u'i' || word[k] == u'l' || word[k] == u'f'))
                    return std::nullopt;
            const double w = wordWidth(word, bold);
            if (w + rounding >= width)
                return std::nullopt; // a word wider than the column breaks inside
            if (last.isEmpty()) {
                used = w;
            } else {
                const bool spaceBold = start - 1 < paragraph.boldLength;
                const double joined =
                    used + faces_[spaceBold ? 1 : 0].space - gapKern(last, lastBold, spaceBold, word, bold) + w;
                if (joined + rounding < width) {
                    used = joined;
                } else if (joined - rounding > width) {
                    ++lines;
                    used = w;
                } else {
                    return std::nullopt;
                }
            }
            last = word;
            lastBold = bold;
            if (i < n && ++i == n)
                return std::nullopt; // a trailing space
        }
        return lines;
    }

    std::array<Face, 2> faces_;
    double dash_ = 0;
    double dashBefore_ = 0;
    double dashAfter_ = 0;
    std::mutex mutex_;
};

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
    return breakLines(name, detail, width, false, sharedFaces(), [](const QTextLine&, int) {});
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
    static PlainLineCounter counter;
    const auto counted = counter.lines(paragraphs(name, detail), width);
    const int lines = counted ? *counted : laidOutLines(name, detail, width);
    const std::lock_guard lock(mutex);
    if (memo.size() > 200000) // a bound for long sessions; measuring again is cheap enough
        memo.clear();
    memo.insert(key, lines);
    return lines;
}

ShapedEventTexts::ShapedEventTexts(const CueSheet::CuePage& page, double width)
{
    // Fonts resolve per thread: a face shared with another thread would be resolved again on
    // every use.
    const TextFaces faces{PrintFont::unshared(PrintFont::body()), PrintFont::unshared(PrintFont::bodyBold())};
    const QRawFont regular = QRawFont::fromFont(faces.regular);
    const QRawFont bold = QRawFont::fromFont(faces.bold);
    for (const CueSheet::Event& event : page.events) {
        std::pair key{event.name, event.detail};
        if (texts_.contains(key))
            continue;
        std::vector<ShapedLine> lines;
        bool plain = true;
        const int count =
            breakLines(event.name, event.detail, width, true, faces, [&](const QTextLine& line, int index) {
                lines.resize(static_cast<std::size_t>(index) + 1);
                ShapedLine& shaped = lines.back();
                shaped.ascent = line.ascent();
                for (const QGlyphRun& run : line.glyphRuns()) {
                    const QRawFont font = run.rawFont();
                    plain = plain && !run.isRightToLeft() && (font == regular || font == bold);
                    shaped.runs.push_back({font == bold, run.glyphIndexes(), run.positions()});
                }
            });
        if (!plain)
            continue;
        lines.resize(static_cast<std::size_t>(count));
        texts_.insert(std::move(key), std::move(lines));
    }
}

const std::vector<ShapedLine>* ShapedEventTexts::find(const QString& name, const QString& detail) const
{
    const auto found = texts_.constFind(std::pair{name, detail});
    return found == texts_.constEnd() ? nullptr : &*found;
}

GlyphFaces GlyphFaces::current()
{
    return {QRawFont::fromFont(PrintFont::body()), QRawFont::fromFont(PrintFont::bodyBold())};
}

void drawEventText(QPainter& painter, const QString& name, const QString& detail, double left, double top, double width,
                   int firstLine, int lines, const ShapedCue* shaped)
{
    const double baseline = eventBaseline();
    const QColor colour = Ink::text();
    const auto lineTop = [&](int index, double ascent) {
        return top + (index - firstLine) * eventLine + baseline - ascent;
    };
    if (const auto* text = shaped ? shaped->texts.find(name, detail) : nullptr) {
        for (int index = firstLine; index < firstLine + lines && index < static_cast<int>(text->size()); ++index) {
            const ShapedLine& line = (*text)[static_cast<std::size_t>(index)];
            QList<QGlyphRun> runs;
            for (const ShapedLine::Run& run : line.runs) {
                QGlyphRun& glyphs = runs.emplaceBack();
                glyphs.setRawFont(run.bold ? shaped->faces.bold : shaped->faces.regular);
                glyphs.setGlyphIndexes(run.glyphs);
                glyphs.setPositions(run.positions);
            }
            placeGlyphs(painter, QPointF(left, lineTop(index, line.ascent)), runs, colour);
        }
        return;
    }
    breakLines(name, detail, width, true, sharedFaces(), [&](const QTextLine& line, int index) {
        if (index < firstLine || index >= firstLine + lines)
            return;
        const QPointF origin(left, lineTop(index, line.ascent()));
        if (const QList<QGlyphRun> runs = line.glyphRuns(); placeable(runs)) {
            placeGlyphs(painter, origin, runs, colour);
            return;
        }
        painter.save();
        painter.setPen(colour);
        line.draw(&painter, origin);
        painter.restore();
    });
}

} // namespace brevant::CueSheetPDF
