#pragma once

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QString>
#include <utility>
#include <vector>

#include "App/CueSheet/CueSheet.h"

class QPainter;

namespace brevant::CueSheetPDF {

// One line of an event's text as glyphs of the print faces, placed from the line's top left.
struct ShapedLine {
    struct Run {
        bool bold = false;
        QList<quint32> glyphs;
        QList<QPointF> positions;
    };
    double ascent = 0;
    std::vector<Run> runs;
};

// The event texts of one cue page broken and shaped ahead of drawing, on any thread, so that the
// drawing thread only places glyphs. Texts that need other faces (fallback scripts, emoji) or run
// right to left are left out and laid out when drawn.
class ShapedEventTexts {
public:
    ShapedEventTexts() = default;
    ShapedEventTexts(const CueSheet::CuePage& page, double width);
    // Every line of the text, an empty paragraph as a line without runs; null when left out.
    const std::vector<ShapedLine>* find(const QString& name, const QString& detail) const;

private:
    QHash<std::pair<QString, QString>, std::vector<ShapedLine>> texts_;
};

// The print faces on the drawing thread, for placing shaped glyphs.
struct GlyphFaces {
    QRawFont regular;
    QRawFont bold;
    static GlyphFaces current();
};

struct ShapedCue {
    const ShapedEventTexts& texts;
    const GlyphFaces& faces;
};

// Draws lines firstLine ..< firstLine + lines of an event's text (the name in bold, " — ", the
// detail) broken for the column width exactly as eventTextLines() counts them; the first drawn
// line's box starts at `top`.
// With `shaped`, a text found there is placed from its glyphs (the same glyphs at the same places).
void drawEventText(QPainter& painter, const QString& name, const QString& detail, double left, double top, double width,
                   int firstLine, int lines, const ShapedCue* shaped = nullptr);

// The lines of the event's text as its layout breaks them, without shortcuts or memo.
int laidOutLines(const QString& name, const QString& detail, double width);

// The baseline of the first text line in a 12-point event line.
double eventBaseline();

} // namespace brevant::CueSheetPDF
