#pragma once

// Real-socket helpers: waiting on the event loop for a condition (never for a time), free
// ports, and liblo's oscdump as a receiving peer.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QUdpSocket>
#include <functional>
#include <string>
#include <vector>

namespace brevant::testing {

inline void ensureNetApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// Runs the event loop (and `alsoRun`, e.g. a hand-stepped timer source's posted tasks) until
// `done` holds. The deadline only ends a test that would otherwise hang; it judges nothing.
inline bool waitUntil(const std::function<bool()>& done, const std::function<void()>& alsoRun = {})
{
    QDeadlineTimer deadline(60000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (alsoRun)
            alsoRun();
    }
    return true;
}

// A port nobody listens on right now.
inline std::uint16_t freeUdpPort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

// oscdump -L on a port: every message it receives as one text line.
class OscDump {
public:
    OscDump()
    {
        process_.setProgram("oscdump");
        start();
    }
    ~OscDump()
    {
        process_.kill();
        process_.waitForFinished();
    }

    std::uint16_t port() const { return port_; }

    // Sends numbered probes, one every 20 ms so they never fill its socket buffer, until
    // oscdump shows one; then waits for the last one sent, so nothing is queued behind them.
    // The port may change: one found free can be taken by another process before oscdump binds
    // it, and oscdump then exits.
    bool waitListening()
    {
        QUdpSocket sender;
        QElapsedTimer pace;
        int sent = 0;
        const auto probe = [](int n) {
            QByteArray address = "/probe/" + QByteArray::number(n);
            address.append('\0');
            while (address.size() % 4 != 0)
                address.append('\0');
            return address + QByteArray(",\0\0\0", 4);
        };
        const auto seen = [&](int n) {
            read();
            const std::string wanted = "/probe/" + std::to_string(n) + " ";
            for (const auto& line : lines_)
                if (line.rfind(wanted, 0) == 0)
                    return true;
            return false;
        };
        int starts = 1;
        bool any = waitUntil([&] {
            if (process_.state() == QProcess::NotRunning && starts < 20) {
                ++starts;
                start();
            }
            if (!pace.isValid() || pace.elapsed() >= 20) {
                sender.writeDatagram(probe(++sent), QHostAddress::LocalHost, port_);
                pace.start();
            }
            read();
            for (const auto& line : lines_)
                if (line.rfind("/probe/", 0) == 0)
                    return true;
            return false;
        });
        const bool ok = any && waitUntil([&] { return seen(sent); });
        lines_.clear();
        listening_ = true;
        return ok;
    }

    // The lines so far, each without the leading time stamp.
    const std::vector<std::string>& lines()
    {
        read();
        return lines_;
    }
    void clear()
    {
        read();
        lines_.clear();
    }

private:
    void start()
    {
        process_.waitForFinished(0);
        port_ = freeUdpPort();
        partial_.clear();
        lines_.clear();
        process_.setArguments({"-L", QString::number(port_)});
        process_.start();
        process_.waitForStarted();
    }

    void read()
    {
        partial_ += process_.readAllStandardOutput().toStdString();
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            std::string line = partial_.substr(0, end);
            partial_.erase(0, end + 1);
            if (const auto space = line.find(' '); space != std::string::npos)
                line.erase(0, space + 1);
            // Late probes from the wait are not part of what a test receives.
            if (listening_ && line.rfind("/probe/", 0) == 0)
                continue;
            lines_.push_back(line);
        }
    }

    std::uint16_t port_ = 0;
    QProcess process_;
    std::string partial_;
    std::vector<std::string> lines_;
    bool listening_ = false;
};

// Runs oscsend to 127.0.0.1:port; true when it exited cleanly.
inline bool oscsend(std::uint16_t port, const QStringList& addressTypesValues)
{
    QStringList arguments{"127.0.0.1", QString::number(port)};
    arguments += addressTypesValues;
    return QProcess::execute("oscsend", arguments) == 0;
}

// The raw message `oscsend -` writes for address, types and values.
inline QByteArray oscsendBytes(const QStringList& addressTypesValues)
{
    QProcess process;
    process.start("oscsend", QStringList{"-"} + addressTypesValues);
    process.waitForFinished();
    return process.readAllStandardOutput();
}

// Sends each datagram (hex text) from python3 to 127.0.0.1:port, in order, from one socket.
inline bool pythonSend(std::uint16_t port, const std::vector<std::string>& hexDatagrams)
{
    std::string script = "import socket,sys\ns=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n";
    for (const auto& hex : hexDatagrams)
        script += "s.sendto(bytes.fromhex('" + hex + "'),('127.0.0.1'," + std::to_string(port) + "))\n";
    return QProcess::execute("python3", {"-c", QString::fromStdString(script)}) == 0;
}

} // namespace brevant::testing
