#pragma once

#include <QPointer>
#include <QTcpSocket>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/Link/LinkCpace.h"
#include "App/Link/LinkFrame.h"
#include "App/Support/TimerSource.h"

namespace brevant {

// One TCP connection of the link: frames out, frames in (through a decoder bounded to 64 KiB
// frames until the peer is admitted), and the connection's admission state.
class LinkPeer {
public:
    // challenged: the main's share went out, the backup's proof is awaited; proven: judged.
    enum class Admission { waiting, challenged, proven, admitted, refused };

    static constexpr std::uint32_t unadmittedFrameLimit = 64 * 1024;
    static constexpr qint64 readBlock = 1024 * 1024;

    LinkPeer(std::uint64_t id, QTcpSocket* socket);
    ~LinkPeer();
    LinkPeer(const LinkPeer&) = delete;
    LinkPeer& operator=(const LinkPeer&) = delete;

    std::uint64_t id() const { return id_; }
    QTcpSocket* socket() const { return socket_; }
    // The remote host without the port, "?" when unknown.
    const std::string& address() const { return address_; }

    // Sends one message; false (nothing sent) when it cannot be encoded.
    bool send(const LinkMessage& message);
    void sendFrame(const LinkFrame& frame);
    // Sends a frame already encoded (a state encoded once for every backup).
    void sendEncoded(const std::string& frameBytes) { write(frameBytes.data(), frameBytes.size()); }
    // Closes the connection; its signals no longer reach the owner.
    void close();

    LinkFrame::Decoder decoder{unadmittedFrameLimit};
    Admission admission = Admission::waiting;
    bool authed = false;
    std::string name;
    std::string gateKey;
    std::optional<LinkCpace::Party> party;
    double openedAt = 0;
    double lastHeard = 0;
    std::unique_ptr<Timer> deadline;
    std::unique_ptr<Timer> closeTimer;

private:
    // Straight to the socket while Qt holds nothing for it: Qt's buffered write switches the
    // socket's write notifier on and off for every message, two extra passes of the event loop.
    // What the kernel does not take (or an error, which Qt then reports) goes to Qt's buffer.
    void write(const char* data, std::size_t size);
    // Through Qt's buffer only: a transfer's chunks are paced by the `bytesWritten` they cause.
    void queue(const char* data, std::size_t size);

    std::uint64_t id_;
    QPointer<QTcpSocket> socket_;
    std::string address_;
};

} // namespace brevant
