#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QSlider>
#include <functional>
#include <optional>

#include "App/Support/Binding.h"
#include "Audio/Timecode/Common/TimecodeRate.h"
#include "Views/FormControls/Rows.h"

namespace brevant {

// Disables a row or group and draws it at 35 % through a disabled palette (an opacity effect
// would render offscreen on every paint).
void formEnabled(QWidget* widget, bool on);
// Gives a whole form the disabled palette once, so rows inside it need none of their own.
void prepareFormDimming(QWidget* widget);

// Texts and readers of the value rows; a reader gives none for text that writes nothing.
namespace valuerows {
std::optional<double> readDb(const QString& text);
std::optional<double> readTime(const QString& text);
QString timecodeText(double seconds, TimecodeRate rate);
std::optional<double> readTimecode(const QString& text, TimecodeRate rate);
} // namespace valuerows

// A level in decibels over a linear gain, unit "dB".
class DbRow : public FormRow {
    Q_OBJECT
public:
    DbRow(const QString& title, Binding<double> amplitude, QWidget* parent = nullptr);
    FormField* field() const { return field_; }

private:
    FormField* field_;
};

// Minutes, seconds and hundredths over seconds.
class TimeRow : public FormRow {
    Q_OBJECT
public:
    TimeRow(const QString& title, Binding<double> seconds, QWidget* parent = nullptr);
    FormField* field() const { return field_; }

private:
    FormField* field_;
};

// Timecode text at the rate the form gives; negative times are stored as 0.
class TimecodeRow : public FormRow {
    Q_OBJECT
public:
    TimecodeRow(const QString& title, Binding<double> seconds, std::function<TimecodeRate()> rate,
                QWidget* parent = nullptr);
    FormField* field() const { return field_; }

private:
    FormField* field_;
};

// The red button at the foot of a form; acts at once.
class DeleteButton : public QAbstractButton {
    Q_OBJECT
public:
    DeleteButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// An outgoing message as selectable text, cut after two lines.
class MessagePreview : public QLabel {
    Q_OBJECT
public:
    explicit MessagePreview(const QString& text, QWidget* parent = nullptr);
    void setMessage(const QString& text);
};

// The small level slider on the fourth-power taper, with the unity mark painted over it.
class LevelSlider : public QSlider {
    Q_OBJECT
public:
    explicit LevelSlider(Binding<double> gain, QWidget* parent = nullptr);
    // Shows the bound gain unless the knob is held.
    void refresh();
    double unityTickX() const;
    // Where the knob is drawn.
    QRect handleRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Binding<double> gain_;
};

} // namespace brevant
