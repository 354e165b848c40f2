#pragma once

#include <QString>

class QPainter;

namespace brevant::CueSheetPDF {

// Draws lines firstLine ..< firstLine + lines of an event's text (the name in bold, " — ", the
// detail) broken for the column width exactly as eventTextLines() counts them; the first drawn
// line's box starts at `top`.
void drawEventText(QPainter& painter, const QString& name, const QString& detail, double left, double top,
                   double width, int firstLine, int lines);

// The lines of the event's text as its layout breaks them, without shortcuts or memo.
int laidOutLines(const QString& name, const QString& detail, double width);

// The baseline of the first text line in a 12-point event line.
double eventBaseline();

} // namespace brevant::CueSheetPDF
