#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "App/Link/LinkFrame.h"
#include "App/Link/LinkMessage.h"
#include "Models/Backup/BackupPackage.h"

namespace brevant {

class AppState;
class LinkPeer;
class SerialQueue;

// The show transfer of the instance link: a main plans its show as a package in a private
// staging folder and sends the files a backup asks for in windowed chunks; the backup writes them
// beside their final place, hashing as it goes, and puts only verified files in place. Runs on
// the main thread; received files are written on a thread of their own.
class LinkFileTransfer : public QObject {
    Q_OBJECT

public:
    struct Status {
        enum class Kind { sending, receiving, received, failed, preparing };
        Kind kind = Kind::preparing;
        std::int64_t done = 0;
        std::int64_t total = 0;
        std::string text; // received: the show file's path; failed: the reason
        bool operator==(const Status&) const = default;
        static Status of(Kind kind, std::string text = {}) { return {kind, 0, 0, std::move(text)}; }
        static Status progress(Kind kind, std::int64_t done, std::int64_t total) { return {kind, done, total, {}}; }
    };

    static constexpr std::int64_t chunkSize = 262144;
    static constexpr std::int64_t sendWindow = 524288;
    static constexpr std::int64_t progressStep = 2097152;
    // Folders and file name of a path from a main, at most.
    static constexpr std::ptrdiff_t maxPathDepth = 32;

    // What the transfer needs of the link it runs on.
    struct Link {
        // An admitted backup's connection on a main; none once it is gone.
        std::function<LinkPeer*(std::uint64_t id)> findPeer;
        // On a backup: whether its main proved the PIN and welcomed it.
        std::function<bool()> mainAdmitted;
        // On a backup: a message to the admitted main.
        std::function<void(const LinkMessage&)> sendToMain;
        // On a main: the show it sends; none before the link is started.
        std::function<AppState*()> state;
    };

    struct Options {
        // Where received shows go ("Brevant Link" inside); the user's Documents folder when empty.
        std::string documentsFolder;
        // The version a sent package's manifest names.
        std::string appVersion;
        // Makes a received file durable before it is put in place: 0 or an errno value. Runs on
        // the writer thread.
        std::function<int(int fd)> syncFile;
    };

    LinkFileTransfer(Link link, Options options, QObject* parent = nullptr);
    ~LinkFileTransfer() override;

    const std::optional<Status>& status() const { return status_; }

    // --- Main side ---
    // A request of an admitted backup: pull, want, acknowledgement or its failure.
    void backupRequest(LinkPeer& peer, const LinkMessage& message);
    // Whether a transfer to the backup runs (its chunks pace themselves by the socket).
    bool isSending(std::uint64_t peer) const { return outgoing_.count(peer) != 0; }
    // The backup's connection ends: a transfer to it fails.
    void peerGone(std::uint64_t peer);

    // --- Backup side ---
    // Asks the main for the show with its media.
    void pull();
    // A transfer message from the admitted main.
    void mainMessage(const LinkMessage& message);
    void receiveChunk(const LinkFrame::Chunk& data);
    // The connection to the main ended: a transfer in progress fails.
    void mainLost();
    // The backup stops: whatever is received is dropped and nothing is shown.
    void stop();

    // Whether a package path from a main may be written under the destination folder: relative,
    // at most `maxPathDepth` names, shorter than PATH_MAX, below "Media/" unless the show file.
    static bool isSafe(const std::string& path, const std::string& showFile);
    // A show name as one folder name: no "/", ":" or control characters, at most 120 characters
    // and 247 bytes (room for ".bv.part" within a file name's 255 bytes).
    static std::string safeFolderName(const std::string& name);
    // The folder received shows go to.
    std::string receivedShowsFolder() const;

signals:
    void changed();

private:
    struct Outgoing;
    struct Incoming;
    SerialQueue& writer();
    void setStatus(std::optional<Status> status);
    void beginOutgoing(LinkPeer& peer);
    void sendWanted(const std::vector<std::string>& paths, LinkPeer& peer);
    void acknowledged(std::int64_t received, LinkPeer& peer);
    void finishOutgoing(std::uint64_t peer, bool failed);
    void sendNextFile(LinkPeer& peer);
    void sendNextChunk(LinkPeer& peer);
    void incomingBegan(const BackupManifest& manifest, const std::string& folderName);
    // `room`: free bytes where the show goes, negative when unknown.
    void incomingChecked(const std::shared_ptr<Incoming>& incoming, const BackupPackage::Report& report,
                         long double room);
    void incomingFileBegan(const std::string& path, std::int64_t size);
    void chunkWritten(const std::shared_ptr<Incoming>& incoming, std::int64_t bytes, int error);
    void incomingFileEnded(const std::string& path);
    void incomingEnded();
    void verifyIncoming(const std::shared_ptr<Incoming>& incoming);
    void cancelIncoming(const std::optional<std::string>& reason, bool tellMain);
    void closeIncomingFile();

    Link link_;
    std::string documentsFolder_;
    std::string appVersion_;
    std::function<int(int fd)> syncFile_;
    std::optional<Status> status_;
    std::map<std::uint64_t, std::shared_ptr<Outgoing>> outgoing_;
    std::shared_ptr<Incoming> incoming_;
    bool pullPending_ = false;
    // Held while a partial file's name is made, removed or put in place: a worker finishing a
    // cancelled transfer's file must not take the name a newer transfer made meanwhile.
    std::shared_ptr<std::mutex> partialNames_ = std::make_shared<std::mutex>();
    // Received files are written, synced and put in place here, in order. Last member: it is
    // stopped (its queue done) before anything its work reports to is gone.
    std::unique_ptr<SerialQueue> writer_;
};

} // namespace brevant
