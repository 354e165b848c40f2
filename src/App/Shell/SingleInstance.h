#pragma once

#include <QByteArray>
#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

class QLocalServer;
class QLocalSocket;

namespace brevant {

// One running Brevant per user and build channel. The first process listens on a local socket
// only its user may open; a later one hands its files over there and ends.
//
// A message is a 4-byte big-endian length and that many bytes of JSON, at most 64 KiB. The
// second process sends {"open": [absolute paths]}; the first answers {"result": "opened"} or
// {"result": "locked"}. Anything else is dropped with the connection.
namespace InstanceMessage {

constexpr std::size_t maxPayload = 64 * 1024;

// None when the payload would be too large.
std::optional<QByteArray> frame(const nlohmann::json& message);

// Takes one whole message off the front of `buffer`. `complete` false: wait for more bytes.
struct Read {
    bool complete = false;
    bool invalid = false;
    nlohmann::json message;
};
Read take(QByteArray& buffer);

// The paths of an "open" request; none when the message is not one (every path absolute).
std::optional<std::vector<std::filesystem::path>> openRequest(const nlohmann::json& message);
// The request for these files, dropping the earliest ones until it fits (the last is opened).
QByteArray openFrame(std::vector<std::filesystem::path> files);

} // namespace InstanceMessage

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role { primary, secondary, unavailable };
    enum class Reply { opened, locked };
    enum class Answer { opened, locked, noAnswer };
    using Handler = std::function<Reply(const std::vector<std::filesystem::path>&)>;

    // The socket of this user and channel: in XDG_RUNTIME_DIR when it is a folder of ours, else
    // in an owner-only folder below the caches folder (never the shared temporary folder, where
    // another user could take the name first). None when no such folder can be made.
    static std::optional<std::filesystem::path> defaultSocketPath();

    explicit SingleInstance(std::filesystem::path socketPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Listens when no other process does; otherwise finds the one that does. Who listens is
    // settled by a lock on a file beside the socket, held for the life of the process (the
    // system drops it when a process dies), so of two racing starts exactly one listens and a
    // crash's leftover socket is removed by the next start.
    Role claim();
    Role role() const { return role_; }
    const std::filesystem::path& socketPath() const { return socketPath_; }

    // As the primary: what to do with handed-over files.
    void setHandler(Handler handler) { handler_ = std::move(handler); }

    // As the secondary: hands the files over and waits for the answer.
    Answer forward(const std::vector<std::filesystem::path>& files, int timeoutMs = 10000);

private:
    bool listen();
    void accept();
    void serve(QLocalSocket* socket);

    std::filesystem::path socketPath_;
    Role role_ = Role::unavailable;
    QLocalServer* server_ = nullptr;
    std::unique_ptr<QLocalSocket> client_;
    Handler handler_;
    int lockFd_ = -1;
};

} // namespace brevant
