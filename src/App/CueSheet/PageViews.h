#pragma once

#include <QRectF>
#include <vector>

#include "App/CueSheet/CueSheet.h"
#include "App/CueSheet/PrintedPage.h"

class QPainter;

// The bodies of the printed pages, each drawn into the body area of the page frame.
namespace brevant::CueSheetPDF {

struct ShapedCue;

// Running order and lanes; table 0 is the running order, table 1 the lanes.
void paintSummaryPage(QPainter& painter, const QRectF& body, const CueSheet::Document& doc,
                      const CueSheet::Options& options, bool first, const std::vector<CueSheet::Slice>& slices);

// Columns of the running order for the options.
std::vector<Column> runningOrderColumns(const CueSheet::Options& options);

// One cue's page; a slice's table below the number of event groups is that group, any other
// the stems table.
void paintCuePage(QPainter& painter, const QRectF& body, const CueSheet::Document& doc, const CueSheet::CuePage& page,
                  const CueSheet::Options& options, bool first, const std::vector<CueSheet::Slice>& slices,
                  const std::vector<float>* peaks, const Paper& paper, const ShapedCue* shaped = nullptr);

std::vector<Column> stemColumns(const CueSheet::CuePage& page);

// The printed timeline of a cue and its legend.
void paintTimelineStrip(QPainter& painter, const QRectF& rect, const CueSheet::Timeline& timeline,
                        const std::vector<float>* peaks, double bandHeight, double axisHeight);
void paintTimelineLegend(QPainter& painter, const QRectF& rect, const CueSheet::Timeline& timeline);

// The tick step for a span of seconds: 1, 2, 5, 10, 15, 30, 60, 120, 300 or 600 s when one gives
// at most ten intervals, else a multiple of 1200 s that does.
double tickStep(double span);

} // namespace brevant::CueSheetPDF
