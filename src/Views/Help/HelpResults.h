#pragma once

#include <QHash>
#include <QRectF>
#include <QStaticText>
#include <QUuid>
#include <QWidget>
#include <vector>

#include "App/Help/HelpContent.h"

namespace brevant {

// The result pages of a search, painted in one widget: the status line, then each result topic as
// a compact page of its groups and rows. The pages are laid out by arithmetic and only what is in
// view is drawn, so a keystroke costs the search and the sums rather than hundreds of widgets.
class HelpResults : public QWidget {
    Q_OBJECT
public:
    enum class Part { status, topic, groupTitle, box, row, divider };
    struct Item {
        Part part;
        QRectF frame;
        const HelpTopic* topic = nullptr;
        const HelpGroupData* group = nullptr;
        const HelpEntry* entry = nullptr;
    };

    explicit HelpResults(QWidget* parent = nullptr);

    // The results stay owned by the caller and must outlive the next call.
    void setResults(const std::vector<HelpTopic>* results, const QString& status);
    // Everything drawn, top to bottom, at the current width.
    const std::vector<Item>& items() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double layOut(double width, std::vector<Item>* items) const;
    const QStaticText& text(const HelpEntry& entry, double width) const;

    const std::vector<HelpTopic>* results_ = nullptr;
    QString status_;
    mutable std::vector<Item> items_;
    mutable double itemsWidth_ = -1;
    // Entry texts laid out, by entry and column width (the layout asks at more than one width):
    // the manual is fixed, so later keystrokes lay nothing out again.
    mutable QHash<std::pair<QUuid, int>, QStaticText> texts_;
};

} // namespace brevant
