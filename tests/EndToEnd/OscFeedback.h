#pragma once

// The status the program sends to an OSC peer, as a real peer (oscdump) receives it.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevant::e2e {

// A UDP port on the loopback that nothing listens on now.
int freeUdpPort();

class OscFeedback {
public:
    struct Message {
        QString address;
        QStringList arguments; // as printed: numbers in full, texts in quotes
        double number(int index) const { return arguments.value(index).toDouble(); }
    };

    OscFeedback();
    ~OscFeedback();
    OscFeedback(const OscFeedback&) = delete;
    OscFeedback& operator=(const OscFeedback&) = delete;

    int port() const { return port_; }
    // Everything received so far, oldest first.
    const std::vector<Message>& received();
    // The latest message to `address`, if any came.
    std::optional<Message> latest(const QString& address);

private:
    int port_;
    QProcess dump_;
    QByteArray pending_;
    std::vector<Message> received_;
};

// Settings of a program that takes OSC on `oscPort` and sends its status to `feedback`.
nlohmann::json oscSettings(int oscPort, const OscFeedback& feedback);

} // namespace brevant::e2e
