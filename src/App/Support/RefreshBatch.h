#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

namespace brevant {

// Commands carried out together (a turn of received OSC commands) refresh the views that follow
// them once, after the last, rather than once per command. While a turn is open, a refresh asked
// for through `request` waits until the outermost turn ends and then runs once per asking object
// (dropped if the object is gone); outside a turn it runs at once. The turn ends within the same
// call, so nothing else sees a view that has not caught up. Main thread only.
class RefreshBatch {
public:
    RefreshBatch() = default;
    RefreshBatch(const RefreshBatch&) = delete;
    RefreshBatch& operator=(const RefreshBatch&) = delete;

    // Holds the batch open for its lifetime; turns may nest.
    class Turn {
    public:
        explicit Turn(RefreshBatch& batch);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        RefreshBatch& batch_;
    };

    void request(QObject* owner, const std::function<void()>& refresh);
    bool isOpen() const { return depth_ > 0; }

private:
    struct Waiting {
        QPointer<QObject> owner;
        std::function<void()> refresh;
    };

    void close();

    int depth_ = 0;
    std::vector<Waiting> waiting_;
};

} // namespace brevant
