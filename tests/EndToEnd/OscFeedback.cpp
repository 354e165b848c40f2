/*
 * Runs oscdump as a child process on a free port and turns the lines it prints into messages.
 * Output is read only when received() is called, directly or through latest(), so callers poll;
 * the messages gather in received_ and are not dropped.
 */
#include "EndToEnd/OscFeedback.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Platform/Core/UniqueFd.h"
#include "Support/EndsWithTest.h"

namespace brevant::e2e {

// Binding to port 0 lets the system choose, and getsockname tells which port it chose. Returns 0
// on failure.
int freeUdpPort()
{
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket.get() < 0 || bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

OscFeedback::OscFeedback() : port_(freeUdpPort())
{
    dump_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    test::endWithTest(dump_);
    // With -L oscdump flushes each line even into a pipe, so messages do not wait in its buffer.
    dump_.start(QStringLiteral("oscdump"), {QStringLiteral("-L"), QString::number(port_)});
    dump_.waitForStarted(60000);
}

OscFeedback::~OscFeedback()
{
    dump_.kill();
    dump_.waitForFinished(60000);
}

const std::vector<OscFeedback::Message>& OscFeedback::received()
{
    // Waits 10 ms at most, so a polling caller neither spins nor hangs when nothing comes.
    dump_.waitForReadyRead(10);
    pending_ += dump_.readAllStandardOutput();
    qsizetype end = 0;
    // Only whole lines are taken; a line cut off by the read stays in pending_ until its rest
    // arrives.
    while ((end = pending_.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(pending_.left(end)).trimmed();
        pending_.remove(0, end + 1);
        // "timetag /address types argument ...", e.g.
        // "eecc8336.667f5e84 /brevant/status/time ffi 1.200000 0.800000 0"
        QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() > 1 && !words.front().startsWith(QLatin1Char('/')))
            words.removeFirst();
        if (words.size() < 1 || !words.front().startsWith(QLatin1Char('/')))
            continue;
        Message message{words.takeFirst(), {}};
        if (!words.isEmpty())
            words.removeFirst();
        // The type tags are gone by now: "ffi 1.2 0.8 0" leaves three arguments. A text with
        // spaces is split over several, so callers join them again.
        message.arguments = words;
        received_.push_back(std::move(message));
    }
    return received_;
}

std::optional<OscFeedback::Message> OscFeedback::latest(const QString& address)
{
    // Reads what is new first, then searches from the newest back.
    const auto& all = received();
    for (auto message = all.rbegin(); message != all.rend(); ++message)
        if (message->address == address)
            return *message;
    return std::nullopt;
}

nlohmann::json oscSettings(int oscPort, const OscFeedback& feedback)
{
    return {{"welcomeShown", true},
            {"oscEnabled", true},
            {"oscPort", oscPort},
            {"oscFeedbackEnabled", true},
            {"oscFeedbackHost", "127.0.0.1"},
            {"oscFeedbackPort", feedback.port()}};
}

} // namespace brevant::e2e
