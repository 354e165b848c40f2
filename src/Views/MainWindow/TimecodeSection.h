#pragma once

#include <QWidget>

namespace brevant {

class PublishedState;
class IconButton;
class PlaybackEngine;
class TimecodeController;
class TimecodeReadout;

// A transmit chip: a dot, green while the output streams, and a label.
class TransmitChip : public QWidget {
    Q_OBJECT
public:
    explicit TransmitChip(QWidget* parent = nullptr);
    void set(const QString& label, bool transmitting);
    const QString& label() const { return label_; }
    bool transmitting() const { return transmitting_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool transmitting_ = false;
};

// The large, stage-readable timecode: a header bar (label, move button, MTC and LTC chips) over
// digits sized by the section's width. Every section starts with a width of 0; the context
// panel makes a new one whenever it moves or shows again.
class TimecodeSectionView : public QWidget {
    Q_OBJECT
public:
    TimecodeSectionView(PublishedState& state, PlaybackEngine& engine, TimecodeController& timecode,
                        QWidget* parent = nullptr);

    double measuredWidth() const { return width_; }
    double digitSize() const;
    double areaHeight() const;
    bool isTransmitting() const;
    IconButton* moveButton() const { return move_; }
    TransmitChip* mtcChip() const { return mtc_; }
    TransmitChip* ltcChip() const { return ltc_; }
    TimecodeReadout* readout() const { return readout_; }
    QWidget* readoutArea() const { return area_; }
    // The move button's action: the section goes to the other end of the panel.
    void moveToOtherEnd();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refreshChips();
    void applyWidth(double width);

    PlaybackEngine& engine_;
    TimecodeController& timecode_;
    double width_ = 0;
    IconButton* move_;
    TransmitChip* mtc_;
    TransmitChip* ltc_;
    QWidget* area_;
    TimecodeReadout* readout_;
};

} // namespace brevant
