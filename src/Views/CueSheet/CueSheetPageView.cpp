/*
 * Shows one planned page of the cue sheet: setContent() stores what to draw and schedules a
 * repaint, and paintEvent() fits the paper into the widget and lets CueSheetPDF::paintPage() draw
 * in the paper's own units.
 */
#include "Views/CueSheet/CueSheetPageView.h"

#include <QPainter>
#include <algorithm>

namespace brevant {

CueSheetPageView::CueSheetPageView(const CueSheetPDF::Paper& paper, QWidget* parent) : QWidget(parent), paper_(paper)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(120, 120);
}

void CueSheetPageView::setContent(std::optional<Content> content)
{
    content_ = std::move(content);
    update();
}

QRectF CueSheetPageView::pageRect(const QSizeF& size, const CueSheetPDF::Paper& paper)
{
    // The tighter side decides: a 300 by 500 paper in a 600 by 800 area gives min(2, 1.6) = 1.6,
    // so 480 by 800 at x 60, y 0.
    const double scale = std::max(0.0, std::min(size.width() / paper.width, size.height() / paper.height));
    const QSizeF scaled(paper.width * scale, paper.height * scale);
    return {QPointF((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled};
}

void CueSheetPageView::paintEvent(QPaintEvent*)
{
    if (!content_ || !content_->document)
        return;
    const QRectF page = pageRect(QSizeF(size()), paper_);
    if (page.isEmpty())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);

    // A shadow of black at 40 % spread over about 6 points, 2 points below the page.
    painter.setPen(Qt::NoPen);
    constexpr int steps = 6;
    for (int i = steps; i >= 1; --i) {
        // Each layer has an alpha of 17; the layers overlap near the page and thin out further
        // away, which makes the soft edge.
        painter.setBrush(QColor(0, 0, 0, static_cast<int>(255 * 0.4 / steps)));
        painter.drawRoundedRect(page.translated(0, 2).adjusted(-i, -i, i, i), i, i);
    }

    painter.save();
    painter.translate(page.topLeft());
    const double scale = page.width() / paper_.width;
    painter.scale(scale, scale);
    painter.setClipRect(QRectF(0, 0, paper_.width, paper_.height));
    // Stands in when there are no peaks, so paintPage() gets a valid map without a copy being
    // made.
    static const CueSheet::PeakMap none;
    CueSheetPDF::paintPage(painter, content_->page, content_->number, content_->count, *content_->document,
                           content_->options, content_->peaks ? *content_->peaks : none, paper_);
    painter.restore();
}

} // namespace brevant
