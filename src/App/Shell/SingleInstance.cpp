/*
 * Settles which process listens by an exclusive file lock, then carries file requests between
 * processes over a local socket. claim() comes first: the lock's holder listens and serves
 * connections, while another process connects and may call forward(). Both directions use the same
 * framing, where bytes collect in a buffer until take() finds a whole message. Each connection
 * carries one request and one answer, and malformed input ends it.
 */
#include "App/Shell/SingleInstance.h"

#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "App/Build/BuildChannel.h"
#include <QDebug>

namespace brevant {

namespace InstanceMessage {

std::optional<QByteArray> frame(const nlohmann::json& message)
{
    const std::string payload = message.dump();
    if (payload.size() > maxPayload)
        return std::nullopt;
    // The length goes in front, high byte first: the 11 bytes of {"open":[]} are preceded by 00 00
    // 00 0B, 15 bytes in all.
    QByteArray bytes(4, '\0');
    qToBigEndian(static_cast<quint32>(payload.size()), bytes.data());
    bytes.append(payload.data(), static_cast<qsizetype>(payload.size()));
    return bytes;
}

Read take(QByteArray& buffer)
{
    Read read;
    if (buffer.size() < 4)
        return read;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    // Checked before waiting for the body, so an impossible length is refused from its four bytes
    // alone instead of letting the buffer grow.
    if (length == 0 || length > maxPayload) {
        read.invalid = true;
        return read;
    }
    if (buffer.size() < 4 + static_cast<qsizetype>(length))
        return read;
    const std::string payload(buffer.constData() + 4, length);
    buffer.remove(0, 4 + static_cast<qsizetype>(length));
    read.complete = true;
    // Parsing without exceptions yields a discarded value for bad JSON. The bytes have left the
    // buffer by then, so `complete` and `invalid` can both be true and callers must look at
    // `invalid` too.
    read.message = nlohmann::json::parse(payload, nullptr, false);
    if (read.message.is_discarded() || !read.message.is_object())
        read.invalid = true;
    return read;
}

// One bad entry refuses the whole request. An empty list is valid and differs from none. Relative
// paths are refused because the two processes may have different working directories.
std::optional<std::vector<std::filesystem::path>> openRequest(const nlohmann::json& message)
{
    if (!message.is_object() || message.size() != 1 || !message.contains("open") || !message["open"].is_array())
        return std::nullopt;
    std::vector<std::filesystem::path> files;
    for (const auto& item : message["open"]) {
        if (!item.is_string())
            return std::nullopt;
        std::filesystem::path path(item.get<std::string>());
        if (!path.is_absolute())
            return std::nullopt;
        files.push_back(std::move(path));
    }
    return files;
}

QByteArray openFrame(std::vector<std::filesystem::path> files)
{
    // Keep as many of the last files as fit, counted once from the end.
    std::size_t total = std::string(R"({"open":[]})").size();
    std::size_t keep = 0;
    for (auto file = files.rbegin(); file != files.rend(); ++file) {
        // Measures the path as JSON, since quotes and escapes count, plus one for a comma.
        // "/a.wav" adds 8 + 1 to the initial 11, giving 20, while the real payload is 19: the sum
        // errs on the large side. If even the last path is too long, the list goes out empty.
        total += nlohmann::json(file->string()).dump().size() + 1;
        if (total > maxPayload)
            break;
        ++keep;
    }
    files.erase(files.begin(), files.end() - static_cast<std::ptrdiff_t>(keep));
    for (;;) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& file : files)
            list.push_back(file.string());
        if (auto bytes = frame({{"open", list}}))
            return *bytes;
        files.erase(files.begin());
    }
}

} // namespace InstanceMessage

namespace {

// A folder that only we own and may enter, made so when it is new.
bool isPrivateFolder(const std::filesystem::path& folder)
{
    struct stat info {};
    // lstat does not follow links, so a symbolic link to a folder fails here. The mask 077 covers
    // group and others: 0700 passes, 0755 does not.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    return info.st_uid == ::getuid() && (info.st_mode & 077) == 0;
}

bool makePrivateFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    // The mode is given at creation, so the folder is never open to others in between. One that
    // already exists is accepted only if it is ours, and is then tightened when its mode is too
    // wide.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        return false;
    return isPrivateFolder(folder);
}

std::string socketName()
{
    return BuildChannel::isBeta() ? "brevant-beta.sock" : "brevant.sock";
}

constexpr int connectTimeoutMs = 5000;
// A client that sends nothing useful must not hold its connection open.
constexpr int clientTimeoutMs = 10000;

} // namespace

std::optional<std::filesystem::path> SingleInstance::defaultSocketPath()
{
    // The runtime folder is used only as found; unlike the caches folder, its permissions are not
    // changed.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::filesystem::path folder(runtime);
        if (folder.is_absolute() && isPrivateFolder(folder))
            return folder / socketName();
    }
    const auto folder = BuildChannel::cachesDirectory() / "Instance";
    if (!makePrivateFolder(folder))
        return std::nullopt;
    return folder / socketName();
}

SingleInstance::SingleInstance(std::filesystem::path socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath))
{}

SingleInstance::~SingleInstance()
{
    // Stop listening before letting go of the lock; the other way round, a new process could take
    // the lock while this server still holds the socket.
    if (server_)
        server_->close();
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

bool SingleInstance::listen()
{
    if (!server_) {
        server_ = new QLocalServer(this);
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        connect(server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
    }
    return server_->listen(QString::fromStdString(socketPath_.string()));
}

SingleInstance::Role SingleInstance::claim()
{
    if (role_ != Role::unavailable)
        return role_;
    const std::string lockPath = socketPath_.string() + ".lock";
    // O_CLOEXEC keeps the descriptor out of programs this process starts, which could otherwise
    // hold the lock after it ends. O_NOFOLLOW makes the open fail when the lock path is a symbolic
    // link.
    lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd_ < 0) {
        qWarning("Brevant: cannot open %s", lockPath.c_str());
        return role_;
    }
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) {
        // Ours alone: whatever socket is there is a dead run's.
        QLocalServer::removeServer(QString::fromStdString(socketPath_.string()));
        if (listen())
            return role_ = Role::primary;
        qWarning("Brevant: cannot listen on %s: %s", socketPath_.c_str(),
                 server_ ? qPrintable(server_->errorString()) : "");
        return role_;
    }
    ::close(lockFd_);
    lockFd_ = -1;
    // Another run holds the lock; it may still be starting to listen.
    QElapsedTimer elapsed;
    elapsed.start();
    // Failed attempts pause 20 ms and start with a fresh socket. When the time runs out the role
    // stays unavailable, and a later claim() tries again.
    while (elapsed.elapsed() < connectTimeoutMs) {
        client_ = std::make_unique<QLocalSocket>();
        client_->connectToServer(QString::fromStdString(socketPath_.string()));
        if (client_->waitForConnected(connectTimeoutMs))
            return role_ = Role::secondary;
        client_.reset();
        QThread::msleep(20);
    }
    return role_;
}

void SingleInstance::accept()
{
    // One signal may stand for several waiting connections, so take them until none is left.
    while (QLocalSocket* socket = server_->nextPendingConnection())
        serve(socket);
}

void SingleInstance::serve(QLocalSocket* socket)
{
    // Shared with the readyRead handler, so a message arriving in pieces adds up across calls.
    auto buffer = std::make_shared<QByteArray>();
    QPointer<QLocalSocket> guarded(socket);
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(clientTimeoutMs, socket, [guarded] {
        if (guarded)
            guarded->abort();
    });
    connect(socket, &QLocalSocket::readyRead, this, [this, guarded, buffer] {
        if (!guarded)
            return;
        buffer->append(guarded->readAll());
        auto read = InstanceMessage::take(*buffer);
        if (!read.complete && !read.invalid)
            return;
        const auto files = read.invalid ? std::nullopt : InstanceMessage::openRequest(read.message);
        // Bytes left over after the message also end the connection: a client sends one request
        // and waits.
        if (!files || !buffer->isEmpty()) {
            guarded->abort();
            return;
        }
        const Reply reply = handler_ ? handler_(*files) : Reply::opened;
        const auto answer = InstanceMessage::frame({{"result", reply == Reply::locked ? "locked" : "opened"}});
        // Checked again because the socket may have gone while the handler ran, for instance
        // through the timeout above if an event loop ran inside it.
        if (guarded) {
            guarded->write(*answer);
            guarded->flush();
            guarded->disconnectFromServer();
        }
    });
}

// Good for one request per claim, as the primary disconnects after answering. Writing and reading
// each get `timeoutMs`, so the call can last about twice that.
SingleInstance::Answer SingleInstance::forward(const std::vector<std::filesystem::path>& files, int timeoutMs)
{
    if (role_ != Role::secondary || !client_)
        return Answer::noAnswer;
    client_->write(InstanceMessage::openFrame(files));
    if (!client_->waitForBytesWritten(timeoutMs))
        return Answer::noAnswer;
    QByteArray buffer;
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < timeoutMs) {
        // The wait is kept at 1 ms or more because a negative timeout, which Qt takes as no limit,
        // could arise if time ran out since the loop's check.
        if (client_->bytesAvailable() == 0
            && !client_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, timeoutMs - elapsed.elapsed()))))
            break;
        buffer.append(client_->readAll());
        auto read = InstanceMessage::take(buffer);
        if (read.invalid)
            break;
        if (!read.complete)
            continue;
        const auto result = read.message.value("result", std::string());
        if (result == "opened")
            return Answer::opened;
        if (result == "locked")
            return Answer::locked;
        break;
    }
    return Answer::noAnswer;
}

} // namespace brevant
