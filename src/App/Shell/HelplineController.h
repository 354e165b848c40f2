#pragma once

#include <QObject>

namespace brevant {

// The hint tracker, as the shell makes it: no hint, no regions, no placements, order 0.
class HelplineController : public QObject {
public:
    explicit HelplineController(QObject* parent = nullptr) : QObject(parent) {}
    int orderCounter() const { return orderCounter_; }

private:
    int orderCounter_ = 0;
};

} // namespace brevant
