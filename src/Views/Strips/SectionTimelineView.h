#pragma once

#include <QPointer>
#include <map>

#include "Views/Strips/BarStrip.h"
#include "Views/Strips/SectionColourPopover.h"
#include "Views/Strips/SectionReading.h"

namespace brevant {

struct Section;

// The section strip: the cue's sections as coloured bars, the section the playhead is in
// brighter and the section a pending jump lands on with a blinking border. In edit mode bars
// move and resize, a marked range becomes a section, a double-click adds one and a right-click on
// a bar opens its colour panel; in show mode a click on a bar jumps there.
class SectionTimelineView : public BarStrip {
    Q_OBJECT

public:
    static constexpr int stripHeight = 20;
    static constexpr const char* overlapNotice = "A section can't overlap another one.";

    explicit SectionTimelineView(Parts parts, QWidget* parent = nullptr);
    ~SectionTimelineView() override;

    const SectionReading& reading() const { return reading_; }
    // Reads the playhead, the pending jump and the wall clock now; stores a changed reading.
    void readNow();
    // The reading for a date of the engine's clock and a wall-clock date.
    SectionReading readAt(double engineDate, double wallDate) const;

    void createSection(double start, double end);
    HelplineHint hintAt(double x) const override;
    SectionColourPopover* popover() const { return popover_; }
    const std::optional<Uuid>& popoverSectionID() const { return popoverSectionID_; }

    // The label's offset into its bar and its width, kept on the visible part of the bar.
    static std::pair<double, double> labelSpan(double x0, double x1, double barWidth, double visibleLower,
                                               double visibleUpper);
    // The bar's colour: the section's colour, else the theme's section colour.
    static QColor barColour(const Section& section);
    // The key badge text; empty when the key does not normalise.
    static QString hotkeyLabel(const Section& section);
    QSize sizeHint() const override { return {400, stripHeight}; }

protected:
    std::vector<Bar> items(const Track& cue) const override;
    std::optional<Bar> itemAtTime(const Track& cue, double time) const override;
    void paintUnderlay(QPainter& painter, const Track& cue, double contentWidth) const override;
    void paintBar(QPainter& painter, const Track& cue, const Bar& bar, double visibleLower,
                  double visibleUpper) const override;
    std::size_t barKey(const Track& cue, const Bar& bar, double visibleLower, double visibleUpper) const override;
    void click(const QPointF& point, const std::optional<Bar>& bar) override;
    void doubleClick(const QPointF& point, const std::optional<Bar>& bar) override;
    void openMenu(const QPoint& point, const std::optional<Bar>& bar) override;
    HelplineHint hintAtPoint(const QPointF& point) const override;
    bool marksRange(Qt::KeyboardModifiers modifiers) const override;
    std::optional<WaveformController::Range> groupSelection() const override;
    void selectForDrag(const Uuid& trackID, const Uuid& id) override;
    std::function<void(const WaveformController::LiveBar&)> commitFor(const BarDragMachine::Record& record) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Label {
        std::string name;
        std::optional<std::string> hotkey;
        QString text;
        QString badge;
        double textWidth = 0;
        double badgeWidth = 0;
    };
    const Section* sectionIn(const Track& cue, const Uuid& id) const;
    const Label& labelOf(const Section& section) const;
    void jump(const Uuid& sectionID);
    void addSectionAt(double time);
    void openPopover(const QPoint& point, const Uuid& sectionID);

    SectionReading reading_;
    std::optional<Uuid> popoverSectionID_;
    QPointer<SectionColourPopover> popover_;
    mutable std::map<Uuid, Label> labels_;
};

} // namespace brevant
