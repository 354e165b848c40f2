#pragma once

#include <QObject>

class QSocketNotifier;

namespace brevant {

// SIGTERM and SIGHUP (a logout, a service manager, a closed terminal) as a request to end,
// heard on the thread that made the object: the handler only counts on an eventfd, which a
// notifier reads in the event loop. A signal ignored when the process started (nohup) stays
// ignored. One object per process; its destruction puts the default actions back.
class EndRequestSignals : public QObject {
    Q_OBJECT
public:
    explicit EndRequestSignals(QObject* parent = nullptr);
    ~EndRequestSignals() override;
    EndRequestSignals(const EndRequestSignals&) = delete;
    EndRequestSignals& operator=(const EndRequestSignals&) = delete;

    // False when the handlers could not be installed (the signals then end the process).
    bool isInstalled() const { return notifier_ != nullptr; }

signals:
    // Once for each arrival of either signal (arrivals between two turns of the loop merge).
    void endRequested(int signal);

private:
    void readWakeups();

    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace brevant
