#pragma once

#include <QObject>
#include <functional>

class QWidget;

namespace brevant {

// Works out the least width at which a title row still fits, from the widths its row, name part
// and flexible spacer report. Reports arriving in one turn of the event loop settle once.
class RowFit : public QObject {
    Q_OBJECT
public:
    RowFit(double nameMin, double spacerMin, QObject* parent = nullptr);

    // 0 until the first settle pass.
    double needed() const { return needed_; }
    double nameMin() const { return nameMin_; }
    double spacerMin() const { return spacerMin_; }
    bool isSettling() const { return settling_; }

    void measuredRow(double width);
    void measuredName(double width);
    void measuredSpacer(double width);

signals:
    void neededChanged(double needed);

private:
    void requestSettle();
    void settle();

    double needed_ = 0;
    const double nameMin_;
    const double spacerMin_;
    double row_ = 0;
    double name_ = 0;
    double spacer_ = 0;
    bool settling_ = false;
};

// Calls `action` with the widget's width when it is first laid out and whenever a resize
// changes its width (height-only changes are not reported). The reporter lives as a child of the
// widget; the widget's own layout is untouched.
QObject* reportsWidth(QWidget* widget, std::function<void(double)> action);
// As reportsWidth for a row whose layout squeezes it: the width its contents need when that is
// more, reported again whenever its contents change.
QObject* reportsNeededWidth(QWidget* row, std::function<void(double)> action);

} // namespace brevant
