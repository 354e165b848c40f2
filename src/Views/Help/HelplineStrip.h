#pragma once

#include <QWidget>

namespace brevant {

class HelplineController;

// The 22-DIP strip under the header: the winning hint's symbol, title, detail and key caps, or
// an invitation when there is none. Takes no clicks and repaints only when the hint changes.
class HelplineStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int stripHeight = 22;
    explicit HelplineStrip(HelplineController* controller, QWidget* parent = nullptr);

    HelplineController* controller() const { return controller_; }
    int paints() const { return paints_; }
    // Paints one frame into `painter` (benchmarks).
    void paintInto(QPainter& painter);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    HelplineController* controller_;
    int paints_ = 0;
};

} // namespace brevant
