#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <optional>

#include "App/ShowControl/WaveformController.h"

class QWidget;

namespace brevant {

// Records a strip's rectangle in the strip stack's space (the ancestor named
// "waveformStripStack") whenever the strip is shown, moved or resized, and forgets it when the
// strip hides or goes, unless another view has recorded a newer one meanwhile.
class StripFrameReporter : public QObject {
    Q_OBJECT

public:
    StripFrameReporter(WaveformController::Strip strip, QWidget& widget, WaveformController& controller);
    ~StripFrameReporter() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void record();
    void forget();

    WaveformController::Strip strip_;
    QWidget& widget_;
    QPointer<WaveformController> controller_;
    std::optional<QRectF> recorded_;
};

// Attaches a reporter to a strip's widget; it lives as long as the widget.
void stripFrame(WaveformController::Strip strip, QWidget& widget, WaveformController& controller);

} // namespace brevant
