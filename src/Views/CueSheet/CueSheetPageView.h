#pragma once

#include <QWidget>
#include <memory>
#include <optional>

#include "App/CueSheet/CueSheetPDF.h"

namespace brevant {

// One printed page of the cue sheet, drawn by the same paint function as the PDF file and
// scaled to fit the widget (larger than print size too), centred, with a soft shadow.
class CueSheetPageView : public QWidget {
    Q_OBJECT

public:
    struct Content {
        std::shared_ptr<const CueSheet::Document> document;
        CueSheetPDF::Page page;
        int number = 1;
        int count = 1;
        CueSheet::Options options;
        std::shared_ptr<const CueSheet::PeakMap> peaks;
    };

    explicit CueSheetPageView(const CueSheetPDF::Paper& paper, QWidget* parent = nullptr);

    // None leaves the area empty.
    void setContent(std::optional<Content> content);
    const std::optional<Content>& content() const { return content_; }
    const CueSheetPDF::Paper& paper() const { return paper_; }

    // The page's place in an area of `size`: the largest scaled page that fits, centred.
    static QRectF pageRect(const QSizeF& size, const CueSheetPDF::Paper& paper);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CueSheetPDF::Paper paper_;
    std::optional<Content> content_;
};

} // namespace brevant
