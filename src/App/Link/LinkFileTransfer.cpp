/*
 * Copies a show from a main to a backup over a link, with both ends in one class. The backup sends
 * Pull; the main stages the show in a temporary folder, answers with a manifest, gets a Want list
 * back and streams those files in chunks, held back by acknowledgements. The backup checks names
 * and sizes, writes on a serial queue, settles each finished file and verifies the folder at the
 * end. The state in outgoing_ and incoming_ belongs to the main thread; background results count
 * only while their transfer is still the current one.
 */
#include "App/Link/LinkFileTransfer.h"

#include <QDir>
#include <QStandardPaths>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

#include "App/AppState/AppState.h"
#include "App/Backup/BackupPackager.h"
#include "App/Link/LinkPeer.h"
#include "App/Link/LinkReceivedFiles.h"
#include "Audio/Analysis/BackgroundJob.h"
#include "Audio/Scheduler/SerialQueue.h"
#include "Platform/Core/AtomicFile.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/PosixFile.h"
#include "Platform/Core/Sha256.h"
#include "Platform/Core/UniqueFd.h"

namespace brevant {
namespace {

constexpr const char* unacceptablePackageText = "The main sent a package this computer can't take.";
constexpr const char* unaskedFileText = "The main sent a file this computer didn't ask for.";
constexpr std::size_t folderNameCharacters = 120;
// The show file adds ".bv" to such a name and its partial ".part": 247 + 3 + 5 = 255 bytes, the
// usual limit for one file name.
constexpr std::size_t folderNameBytes = 247;

// Carries an exception out of the background job as text. An empty plan means failure, even when
// the exception's text is empty too.
struct PlanResult {
    std::optional<BackupPackager::Plan> plan;
    std::string error;
};

// When manifestError is set, the folder was not verified and there is no report.
struct Verified {
    std::optional<std::string> manifestError;
    std::optional<BackupPackage::Report> report;
};

} // namespace

using linkfiles::errorText;
using linkfiles::failureOf;
using linkfiles::linkFolderName;
using linkfiles::openPartial;
using linkfiles::PartialFile;
using linkfiles::pathPieces;
using linkfiles::Prepared;
using linkfiles::prepareFolder;
using linkfiles::Settled;
using linkfiles::settleFile;

// The main's side of one peer's transfer. sent and acked run over all asked files together, so
// their difference is what the peer has not confirmed yet. handle and current are set and cleared
// together: one file is open at a time.
struct LinkFileTransfer::Outgoing {
    std::filesystem::path root;
    std::string peerName;
    std::map<std::string, std::filesystem::path> sources;
    std::map<std::string, std::int64_t> sizes;
    std::deque<std::string> queue;
    UniqueFd handle;
    std::optional<std::string> current;
    std::int64_t sent = 0;
    std::int64_t acked = 0;
    std::int64_t total = 0;
    bool waiting = false; // the window is full: the next acknowledgement resumes
    bool writing = false; // a chunk is still in the connection's send buffer
    bool cancelled = false;
    QMetaObject::Connection written;

    // Covers a transfer that dies without finishOutgoing(); disconnecting a second time does no
    // harm.
    ~Outgoing() { QObject::disconnect(written); }
};

// The backup's side; there is one at a time. total, received and pending count over the whole
// transfer, expected and taken only over the file in progress.
struct LinkFileTransfer::Incoming {
    std::filesystem::path folder;
    std::shared_ptr<UniqueFd> folderFd; // shared with the writer's work
    BackupManifest manifest;
    std::map<std::string, std::int64_t> sizes;
    std::map<std::string, std::string> digests;
    std::set<std::string> wanted; // asked for and not begun yet
    // Set once the Want list goes out; a file that begins earlier is refused.
    bool asked = false;
    std::int64_t total = 0;
    std::int64_t received = 0;
    std::int64_t pending = 0; // taken from the connection, not yet written
    bool ended = false; // the main sent the end of the transfer
    // The file in progress.
    std::shared_ptr<PartialFile> file;
    std::string current;
    std::int64_t expected = 0;
    std::int64_t taken = 0;
};

// --- Names and paths ---

bool LinkFileTransfer::isSafe(const std::string& path, const std::string& showFile)
{
    // An absolute path would replace the show folder when joined to it instead of staying below
    // it.
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string::npos)
        return false;
    // A package is a few folders deep; a deeper or longer path only costs the disk and the time
    // of making its folders.
    if (path.size() >= PATH_MAX || std::count(path.begin(), path.end(), '/') >= maxPathDepth)
        return false;
    // Control characters (NUL included) never name a file written here.
    for (const char c : path)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    // A ".." would climb out of the show folder, and an empty or "." piece would give one file
    // several spellings, which the duplicate test could not see.
    for (const auto& piece : pathPieces(path))
        if (piece.empty() || piece == "." || piece == "..")
            return false;
    if (path == showFile)
        return true;
    // Searching backwards from position 0 is a prefix test. With "Gala.bv" as show file, "Gala.bv"
    // and "Media/a.wav" pass, while "notes.txt" and "Old/Media/a.wav" don't.
    return path.rfind("Media/", 0) == 0;
}

// Both sides use this: the main to name its staged package, the backup on the name the main sent.
// What comes out is one folder name and never a path.
std::string LinkFileTransfer::safeFolderName(const std::string& name)
{
    QString text = QString::fromStdString(name);
    // A slash would split the name into two folders: "Act 1/2" becomes "Act 1-2".
    text.replace('/', '-').replace(':', '-');
    QString clean;
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            clean.append(c);
    clean = clean.trimmed();
    if (clean.isEmpty() || clean == "." || clean == "..")
        return "Show";
    // At most 120 characters as people count them, and at most 247 bytes.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, clean);
    std::string out;
    std::size_t characters = 0;
    qsizetype start = 0;
    // Whole visible characters are added until one no longer fits, so a UTF-8 sequence is never
    // cut in half. With characters of 4 bytes the byte limit comes first: 61 of them take 244
    // bytes, and the next would make 248.
    while (characters < folderNameCharacters) {
        const qsizetype end = finder.toNextBoundary();
        if (end < 0)
            break;
        const std::string piece = clean.mid(start, end - start).toStdString();
        if (out.size() + piece.size() > folderNameBytes)
            break;
        out += piece;
        start = end;
        ++characters;
    }
    // Cutting may leave spaces at the end or nothing usable.
    const QString cut = QString::fromStdString(out).trimmed();
    if (cut.isEmpty() || cut == "." || cut == "..")
        return "Show";
    return cut.toStdString();
}

std::string LinkFileTransfer::receivedShowsFolder() const
{
    const std::string base = documentsFolder_.empty()
                                 ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation).toStdString()
                                 : documentsFolder_;
    return (std::filesystem::path(base) / linkFolderName).string();
}

LinkFileTransfer::LinkFileTransfer(Link link, Options options, QObject* parent)
    : QObject(parent), link_(std::move(link)), documentsFolder_(std::move(options.documentsFolder)),
      appVersion_(std::move(options.appVersion)),
      syncFile_(options.syncFile ? std::move(options.syncFile) : [](int fd) {
          const int error = syncToDisk(fd);
          // EINVAL is how a file system that can't sync such a file answers. It counts as done, so
          // that a show can still be received there.
          return error == EINVAL ? 0 : error;
      })
{}

LinkFileTransfer::~LinkFileTransfer() = default;

void LinkFileTransfer::setStatus(std::optional<Status> status)
{
    // An equal status is dropped, so listeners hear changed() only when something differs.
    if (status == status_)
        return;
    status_ = std::move(status);
    emit changed();
}

// --- Main side ---

void LinkFileTransfer::backupRequest(LinkPeer& peer, const LinkMessage& message)
{
    using namespace LinkMessages;
    if (std::holds_alternative<Pull>(message)) {
        // A new pull replaces the one still running. Without this, beginOutgoing() would find the
        // peer's old entry and return without an answer.
        if (outgoing_.count(peer.id()))
            finishOutgoing(peer.id(), true);
        beginOutgoing(peer);
    } else if (const auto* want = std::get_if<Want>(&message)) {
        sendWanted(want->paths, peer);
    } else if (const auto* ack = std::get_if<Ack>(&message)) {
        acknowledged(ack->received, peer);
    } else if (std::holds_alternative<TransferFailed>(message)) {
        if (outgoing_.count(peer.id()))
            finishOutgoing(peer.id(), true);
    }
}

// Stages the show and ends by sending TransferBegin; file bytes go out only after the peer answers
// with Want. Planning runs in the background, so the peer may leave or pull again before the
// result arrives.
void LinkFileTransfer::beginOutgoing(LinkPeer& peer)
{
    AppState* state = link_.state();
    if (!state || outgoing_.count(peer.id()) || !peer.socket())
        return;
    auto transfer = std::make_shared<Outgoing>();
    transfer->root =
        std::filesystem::path(QDir::tempPath().toStdString()) / ("Brevant Link " + Uuid::random().toString());
    transfer->peerName = peer.name;
    // Only this user may read the staged show.
    if (::mkdir(transfer->root.c_str(), 0700) != 0) {
        peer.send(LinkMessages::TransferFailed{"The main could not prepare its show: " + errorText(errno)});
        setStatus(Status::of(Status::Kind::failed, "Sending the show to " + peer.name + " failed."));
        return;
    }
    const std::string showName = state->show().name.empty() ? std::string("Untitled Show") : state->show().name;
    const std::string folderName = safeFolderName(showName);
    const std::filesystem::path package = transfer->root / folderName;
    const std::string fileName = folderName + ".bv";
    const std::uint64_t id = peer.id();
    // The signal comes for any bytes leaving the socket, so the handler acts only when a chunk was
    // under way and the buffer is empty. It holds the id and looks up peer and transfer anew,
    // since either may be gone by then.
    transfer->written = QObject::connect(peer.socket(), &QTcpSocket::bytesWritten, this, [this, id] {
        LinkPeer* p = link_.findPeer(id);
        const auto it = outgoing_.find(id);
        if (!p || !p->socket() || it == outgoing_.end() || !it->second->writing || p->socket()->bytesToWrite() > 0)
            return;
        // Cleared first, because sendNextChunk() returns at once while it is set.
        it->second->writing = false;
        sendNextChunk(*p);
    });
    // Registered before the job starts, so that finishOutgoing() can cancel a transfer that is
    // still being planned.
    outgoing_[id] = transfer;
    setStatus(Status::of(Status::Kind::preparing));

    // showForSaving() is called in the capture list, on this thread; the job itself never touches
    // AppState.
    auto future = runInBackground(
        [show = state->showForSaving(), fileName, package, version = appVersion_] {
            PlanResult result;
            try {
                result.plan = BackupPackager::plan(show, fileName, package, version, std::chrono::system_clock::now());
            } catch (const std::exception& error) {
                result.error = error.what();
            }
            return result;
        },
        JobPriority::userInitiated);
    // Weak, so the waiting callback doesn't keep a finished transfer alive. The root is copied
    // because the folder must go even when the transfer is already gone.
    std::weak_ptr<Outgoing> weak = transfer;
    const auto root = transfer->root;
    thenOnMain(future, this, [this, weak, id, folderName, root](PlanResult result) {
        auto transfer = weak.lock();
        const auto it = outgoing_.find(id);
        // The pointers are compared because a second pull may have put another transfer under the
        // same peer id.
        const bool current = transfer && it != outgoing_.end() && it->second == transfer && !transfer->cancelled;
        // finishOutgoing() has removed the folder once, but the job may have written into it
        // since, so it is removed again.
        if (!current) {
            std::error_code ignored;
            std::filesystem::remove_all(root, ignored);
            return;
        }
        LinkPeer* peer = link_.findPeer(id);
        if (!peer)
            return;
        if (!result.plan) {
            peer->send(
                LinkMessages::TransferFailed{"The main could not prepare its show: "
                                             + (result.error.empty() ? std::string("unknown error") : result.error)});
            finishOutgoing(id, true);
            return;
        }
        // sendWanted() ignores a Want while sources is empty, so filling it here opens the
        // transfer for requests.
        transfer->sources = result.plan->sources;
        transfer->sizes.emplace(result.plan->manifest.show.path, result.plan->manifest.show.size);
        for (const auto& entry : result.plan->manifest.files)
            transfer->sizes.emplace(entry.path, entry.size);
        // The show document is read from the staging folder like any file.
        transfer->sources.emplace(result.plan->manifest.show.path,
                                  transfer->root / folderName / result.plan->manifest.show.path);
        peer->send(LinkMessages::TransferBegin{result.plan->manifest, folderName});
    });
}

void LinkFileTransfer::sendWanted(const std::vector<std::string>& paths, LinkPeer& peer)
{
    const auto it = outgoing_.find(peer.id());
    // One list is served at a time: another one in mid-transfer would reset the total under the
    // running counts.
    if (it == outgoing_.end() || it->second->sources.empty() || it->second->current || !it->second->queue.empty())
        return;
    Outgoing& t = *it->second;
    std::set<std::string> seen;
    t.total = 0;
    for (const auto& path : paths) {
        // Only paths from the plan are served, so the peer can't name other files of this
        // computer. A path listed twice is sent and counted once.
        if (!t.sources.count(path) || !seen.insert(path).second)
            continue;
        t.queue.push_back(path);
        const auto size = t.sizes.find(path);
        t.total += size == t.sizes.end() ? 0 : size->second;
    }
    setStatus(Status::progress(Status::Kind::sending, 0, t.total));
    // With nothing queued this goes straight to TransferEnd, which is the answer for a backup that
    // already has every file.
    sendNextFile(peer);
}

void LinkFileTransfer::sendNextFile(LinkPeer& peer)
{
    const auto it = outgoing_.find(peer.id());
    if (it == outgoing_.end() || it->second->cancelled)
        return;
    Outgoing& t = *it->second;
    if (t.queue.empty()) {
        peer.send(LinkMessages::TransferEnd{});
        finishOutgoing(peer.id(), false);
        return;
    }
    // A copy, since pop_front() destroys the element.
    const std::string path = t.queue.front();
    t.queue.pop_front();
    const auto source = t.sources.find(path);
    const auto planned = t.sizes.find(path);
    std::int64_t size = 0;
    bool unchanged = false;
    if (source != t.sources.end()) {
        // Two missing sizes count as the same.
        const auto current = BackupPackager::fileSize(source->second);
        size = current.value_or(0);
        unchanged = planned == t.sizes.end() ? !current.has_value() : current.has_value() && size == planned->second;
    }
    // The backup holds each file to the size in the manifest. A file planned with 1000 bytes that
    // now has 1200 ends the transfer here, before any of its bytes go out.
    if (!unchanged) {
        peer.send(LinkMessages::TransferFailed{"The show changed on the main while it was sent (" + path
                                               + ") — get it again."});
        finishOutgoing(peer.id(), true);
        return;
    }
    UniqueFd fd = openFile(source->second, O_RDONLY | O_CLOEXEC);
    if (fd.get() < 0) {
        peer.send(LinkMessages::TransferFailed{"The main could not read " + path + "."});
        finishOutgoing(peer.id(), true);
        return;
    }
    t.handle = std::move(fd);
    t.current = path;
    peer.send(LinkMessages::FileBegin{path, size});
    sendNextChunk(peer);
}

void LinkFileTransfer::sendNextChunk(LinkPeer& peer)
{
    const auto it = outgoing_.find(peer.id());
    if (it == outgoing_.end() || it->second->cancelled || it->second->handle.get() < 0 || !it->second->current
        || it->second->writing)
        return;
    Outgoing& t = *it->second;
    // Reckons with a full chunk although the next may be shorter, so unconfirmed bytes stay within
    // the window. If the window held eight chunks, the eighth would still go out and the ninth
    // would wait until acknowledged() makes room.
    if (t.sent + chunkSize - t.acked > sendWindow) {
        t.waiting = true;
        return;
    }
    LinkFrame::Chunk chunk(static_cast<std::size_t>(chunkSize));
    const ssize_t n = readSome(t.handle.get(), chunk.data(), chunk.size());
    if (n < 0) {
        peer.send(LinkMessages::TransferFailed{"The main could not read " + *t.current + "."});
        finishOutgoing(peer.id(), true);
        return;
    }
    // Zero bytes read is the end of the file. An empty file therefore sends FileBegin and FileEnd
    // with no chunk between them.
    if (n == 0) {
        t.handle.close();
        const std::string path = *t.current;
        t.current.reset();
        peer.send(LinkMessages::FileEnd{path});
        // With an empty queue this call finishes and releases the transfer, so t must not be used
        // after it.
        sendNextFile(peer);
        return;
    }
    chunk.resize(static_cast<std::size_t>(n));
    t.sent += n;
    // True when this chunk passed a multiple of progressStep. With a step of 1000 and chunks of
    // 300, going from 900 to 1200 leaves 200, less than 300, and is reported; going on to 1500
    // leaves 500 and is not.
    if (t.sent % progressStep < n)
        setStatus(Status::progress(Status::Kind::sending, t.sent, t.total));
    // The next chunk is read once the connection has taken this one.
    t.writing = true;
    // writing is set before the frame goes out, so a bytesWritten signal raised during the send
    // already finds it.
    peer.sendFrame(LinkFrame{std::move(chunk)});
}

void LinkFileTransfer::acknowledged(std::int64_t received, LinkPeer& peer)
{
    const auto it = outgoing_.find(peer.id());
    if (it == outgoing_.end())
        return;
    Outgoing& t = *it->second;
    // Acknowledgements carry a running total, so a lower one than before is old news and must not
    // shrink the count.
    t.acked = std::max(t.acked, received);
    // Only a transfer stopped by the window is restarted here; otherwise the bytesWritten handler
    // keeps it going, and a second start would not help.
    if (t.waiting && t.sent + chunkSize - t.acked <= sendWindow) {
        t.waiting = false;
        sendNextChunk(peer);
    }
}

void LinkFileTransfer::finishOutgoing(std::uint64_t peer, bool failed)
{
    const auto it = outgoing_.find(peer);
    if (it == outgoing_.end())
        return;
    // Holds the transfer past the erase, which may drop the last other reference.
    const auto transfer = it->second;
    // Taken out of the map first, so whatever reacts to the status change below no longer finds it
    // and may start a new one.
    outgoing_.erase(it);
    transfer->cancelled = true;
    transfer->handle.close();
    QObject::disconnect(transfer->written);
    // remove_all removes links themselves, never what they point at.
    std::error_code ignored;
    std::filesystem::remove_all(transfer->root, ignored);
    if (failed)
        setStatus(Status::of(Status::Kind::failed, "Sending the show to " + transfer->peerName + " failed."));
    else
        setStatus(std::nullopt);
}

// A peer without a transfer leaves the status untouched, because finishOutgoing() returns before
// it gets there.
void LinkFileTransfer::peerGone(std::uint64_t peer)
{
    finishOutgoing(peer, true);
}

// --- Backup side ---

void LinkFileTransfer::mainLost()
{
    // Between pull() and the main's answer there is no incoming_, only the preparing status. The
    // sending side sets that status too, but cancelIncoming() then finds no pull pending and
    // leaves it alone.
    if (incoming_ || (status_ && status_->kind == Status::Kind::preparing))
        cancelIncoming("The connection to the main ended.", false);
}

void LinkFileTransfer::stop()
{
    cancelIncoming(std::nullopt, false);
    // Needed as well, because cancelIncoming() returns early when nothing is running and would
    // leave an old failed or received status in place.
    setStatus(std::nullopt);
}

void LinkFileTransfer::pull()
{
    if (!link_.mainAdmitted())
        return;
    if (pullPending_ || incoming_)
        return;
    // A failed or received status does not block a new pull, so the user can try again.
    if (status_ && (status_->kind == Status::Kind::preparing || status_->kind == Status::Kind::receiving))
        return;
    // incomingBegan() accepts a package only while this is set, so it must be set before the
    // request leaves.
    pullPending_ = true;
    setStatus(Status::of(Status::Kind::preparing));
    link_.sendToMain(LinkMessages::Pull{});
}

void LinkFileTransfer::mainMessage(const LinkMessage& message)
{
    using namespace LinkMessages;
    // File bytes don't come this way but through receiveChunk(). A failure reported by the main is
    // not answered, as the main has already ended its side.
    if (const auto* begin = std::get_if<TransferBegin>(&message))
        incomingBegan(begin->manifest, begin->folderName);
    else if (const auto* file = std::get_if<FileBegin>(&message))
        incomingFileBegan(file->path, file->size);
    else if (const auto* end = std::get_if<FileEnd>(&message))
        incomingFileEnded(end->path);
    else if (const auto* failed = std::get_if<TransferFailed>(&message))
        cancelIncoming(peerText(failed->reason), false);
    else if (std::holds_alternative<TransferEnd>(message))
        incomingEnded();
}

void LinkFileTransfer::incomingBegan(const BackupManifest& manifest, const std::string& folderName)
{
    // Only the answer to this backup's own pull, from its admitted main.
    if (!link_.mainAdmitted() || !pullPending_ || incoming_)
        return;
    const std::string& showFile = manifest.show.path;
    std::set<std::string> paths;
    // The show document lies at the top of the folder and needs a name before its ending: ".bv"
    // alone has three characters and is refused.
    bool acceptable = showFile.find('/') == std::string::npos && showFile.size() > 3
                      && showFile.compare(showFile.size() - 3, 3, ".bv") == 0;
    std::vector<const BackupManifest::Entry*> entries{&manifest.show};
    for (const auto& entry : manifest.files)
        entries.push_back(&entry);
    std::int64_t listed = 0;
    for (const auto* entry : entries) {
        // The insert fails for a path already seen, so a manifest that lists a file twice is
        // refused.
        acceptable = acceptable && isSafe(entry->path, showFile) && paths.insert(entry->path).second;
        // Sizes are added up later: none may be negative or overflow the total.
        acceptable = acceptable && entry->size >= 0 && !__builtin_add_overflow(listed, entry->size, &listed);
    }
    // A listed path must not be another one's partial file.
    for (const auto& path : paths)
        acceptable = acceptable && !paths.count(path + ".part");
    // Refused before any folder is made, so a bad package leaves nothing on this disk.
    if (!acceptable) {
        cancelIncoming(std::string(unacceptablePackageText), true);
        return;
    }
    pullPending_ = false;
    auto incoming = std::make_shared<Incoming>();
    incoming->manifest = manifest;
    // The folder name is the main's choice and goes through the same cleaning as a show name here.
    incoming->folder = std::filesystem::path(receivedShowsFolder()) / safeFolderName(folderName);
    incoming->sizes.emplace(manifest.show.path, manifest.show.size);
    incoming->digests.emplace(manifest.show.path, manifest.show.sha256);
    for (const auto& entry : manifest.files) {
        incoming->sizes.emplace(entry.path, entry.size);
        incoming->digests.emplace(entry.path, entry.sha256);
    }
    // Stands for the transfer from now on, although asked stays false until the folder has been
    // made and checked.
    incoming_ = incoming;
    std::weak_ptr<Incoming> weak = incoming;
    // Folder work waits for the disk: never on the main thread.
    auto future = runInBackground([folder = incoming->folder, manifest] { return prepareFolder(folder, manifest); });
    thenOnMain(future, this, [this, weak](Prepared prepared) {
        auto incoming = weak.lock();
        // The pull may have been cancelled, or replaced by a new one, while the disk was busy.
        if (!incoming || incoming != incoming_)
            return;
        if (!prepared.folder) {
            cancelIncoming("The folder for the show could not be made: " + errorText(prepared.error), true);
            return;
        }
        incoming->folderFd = std::move(prepared.folder);
        if (!prepared.report) {
            cancelIncoming(std::string("The folder for the show could not be read."), true);
            return;
        }
        incomingChecked(incoming, *prepared.report, prepared.room);
    });
}

// Builds the Want list from the issues found in the folder. Files without an issue are not asked
// for, so a repeated pull fetches only what is still needed.
void LinkFileTransfer::incomingChecked(const std::shared_ptr<Incoming>& incoming, const BackupPackage::Report& report,
                                       long double room)
{
    std::vector<std::string> wanted;
    for (const auto& issue : report.issues) {
        // One path may have several issues; it is asked for and counted in the total once.
        if (issue.kind == BackupPackage::IssueKind::unexpected || incoming->wanted.count(issue.path))
            continue;
        wanted.push_back(issue.path);
        incoming->wanted.insert(issue.path);
        const auto size = incoming->sizes.find(issue.path);
        incoming->total += size == incoming->sizes.end() ? 0 : size->second;
    }
    // Room for everything asked for, before anything is asked.
    if (room >= 0 && room < static_cast<long double>(incoming->total)) {
        // A negative room never leads here, only a free space smaller than the total.
        cancelIncoming("Writing the show failed: " + errorText(ENOSPC), true);
        return;
    }
    incoming->asked = true;
    setStatus(Status::progress(Status::Kind::receiving, 0, incoming->total));
    // Sent even when the list is empty: the main then answers with TransferEnd, which starts the
    // verification.
    link_.sendToMain(LinkMessages::Want{wanted});
}

void LinkFileTransfer::incomingFileBegan(const std::string& path, std::int64_t size)
{
    // Each file needs a place in the Want list. With no transfer and no pull pending, the message
    // has no effect, since cancelIncoming() returns early.
    if (!incoming_ || !incoming_->asked || incoming_->ended || !isSafe(path, incoming_->manifest.show.path)
        || !incoming_->wanted.count(path)) {
        cancelIncoming(std::string(unaskedFileText), true);
        return;
    }
    Incoming& in = *incoming_;
    // Drops a file the main began but never ended, before the next one takes its place.
    closeIncomingFile();
    // pending covers earlier files whose writes are still queued. With a total of 1000, 600
    // received and 300 pending, a file of 200 would make 1100 and is refused.
    if (size != in.sizes.at(path) || in.received + in.pending + size > in.total) {
        cancelIncoming("The main sent " + path + " with another size than its package lists.", true);
        return;
    }
    // Taken off the list at once, so the same file can't begin a second time.
    in.wanted.erase(path);
    auto folders = pathPieces(path);
    const std::string leaf = folders.back();
    folders.pop_back();
    in.file = std::make_shared<PartialFile>(std::move(folders), leaf);
    in.current = path;
    in.expected = size;
    in.taken = 0;
    std::weak_ptr<Incoming> weak = incoming_;
    // Opened even when cancelled before its turn: a stale partial of the name goes either way.
    writer().post([this, weak, path, file = in.file, folder = in.folderFd, names = partialNames_] {
        const int error = openPartial(*file, folder->get(), *names);
        if (error == 0)
            return;
        // Kept in the file too: chunks already queued behind this job see the error and write
        // nothing.
        file->error = error;
        QMetaObject::invokeMethod(
            this,
            [this, weak, path, error] {
                if (const auto incoming = weak.lock(); incoming && incoming == incoming_)
                    cancelIncoming(path + " could not be written: " + errorText(error), true);
            },
            Qt::QueuedConnection);
    });
}

SerialQueue& LinkFileTransfer::writer()
{
    // Made on first use, so a computer that only sends never starts it. The same queue serves one
    // transfer after another, so the cleanup of a cancelled file runs before the next file is
    // opened.
    if (!writer_)
        writer_ = std::make_unique<SerialQueue>("link writer");
    return *writer_;
}

void LinkFileTransfer::receiveChunk(const LinkFrame::Chunk& data)
{
    // Chunks may still be on their way after a cancel; they are dropped without a message.
    if (!incoming_ || !incoming_->file)
        return;
    Incoming& in = *incoming_;
    const auto n = static_cast<std::int64_t>(data.size());
    // Stops at the first byte too many, before it reaches the disk.
    if (in.taken + n > in.expected) {
        cancelIncoming("The main sent " + in.current + " with another size than its package lists.", true);
        return;
    }
    // A main keeps to its window; one that does not would fill this computer's memory.
    if (in.pending + n > 2 * sendWindow) {
        // The sending side here leaves at most one window unacknowledged, so an ordinary transfer
        // stays within half of this limit.
        cancelIncoming(std::string(unacceptablePackageText), true);
        return;
    }
    in.taken += n;
    in.pending += n;
    // Writes wait for the disk (a busy one holds a writer for many milliseconds): a thread of
    // their own does them, in order; the main hears of each written chunk and acknowledges it.
    std::weak_ptr<Incoming> weak = incoming_;
    // The chunk is copied into the job, because the caller's frame may be gone when the writer
    // gets to it.
    writer().post([this, weak, file = in.file, data] {
        // A closed file's chunks are dropped unheard: its bytes no longer count.
        if (file->cancelled)
            return;
        if (file->error == 0) {
            // Only bytes that were written enter the hash, so the digest speaks for the file on
            // disk and not for what arrived.
            file->error = writeAll(file->fd.get(), data.data(), data.size());
            if (file->error == 0)
                file->hasher.update(data.data(), data.size());
        }
        QMetaObject::invokeMethod(
            this,
            [this, weak, n = static_cast<std::int64_t>(data.size()), error = file->error] {
                chunkWritten(weak.lock(), n, error);
            },
            Qt::QueuedConnection);
    });
}

void LinkFileTransfer::chunkWritten(const std::shared_ptr<Incoming>& incoming, std::int64_t bytes, int error)
{
    // A late report from a cancelled transfer must not count in the next one.
    if (!incoming || incoming != incoming_)
        return;
    Incoming& in = *incoming;
    if (error != 0) {
        cancelIncoming("Writing the show failed: " + errorText(error), true);
        return;
    }
    // The bytes move from one count to the other, so received plus pending stays the same.
    in.pending -= bytes;
    in.received += bytes;
    // Sent after the write and not on arrival, so the main's window follows the speed of this
    // disk.
    link_.sendToMain(LinkMessages::Ack{in.received});
    // The same step test as on the sending side; the second half makes sure the last byte is
    // shown.
    if (in.received % progressStep < bytes || in.received == in.total)
        setStatus(Status::progress(Status::Kind::receiving, in.received, in.total));
}

void LinkFileTransfer::incomingFileEnded(const std::string& path)
{
    if (!incoming_ || !incoming_->file || incoming_->current != path)
        return;
    Incoming& in = *incoming_;
    // Too many bytes were caught in receiveChunk(), so a difference here means too few.
    if (in.taken != in.expected) {
        cancelIncoming("The main sent " + path + " with another size than its package lists.", true);
        return;
    }
    // Syncing a large file takes long: the writer does it after the file's last chunk, then the
    // rename. The end of the transfer, posted behind it, waits for every file to settle.
    std::weak_ptr<Incoming> weak = incoming_;
    // The file passes to the writer and in.file becomes null: stray chunks find no file, and
    // closeIncomingFile() can't cancel one that is being settled. The digest is copied, since the
    // transfer may end before the job runs.
    writer().post([this, weak, path, file = std::exchange(in.file, nullptr), digest = in.digests.at(path),
                   sync = syncFile_, names = partialNames_] {
        const Settled settled = settleFile(*file, digest, sync, *names);
        QMetaObject::invokeMethod(
            this,
            [this, weak, path, settled] {
                const auto incoming = weak.lock();
                if (!incoming || incoming != incoming_)
                    return;
                if (const auto failure = failureOf(settled, path))
                    cancelIncoming(*failure, true);
            },
            Qt::QueuedConnection);
    });
    in.current.clear();
}

void LinkFileTransfer::incomingEnded()
{
    if (!incoming_ || incoming_->ended)
        return;
    // A file begun but never ended is dropped here and left for the verification to find.
    closeIncomingFile();
    // From now on a new file is refused and a second end is ignored.
    incoming_->ended = true;
    // Behind every file's writes and settling on the writer: verified once all are in place.
    std::weak_ptr<Incoming> weak = incoming_;
    writer().post([this, weak] {
        QMetaObject::invokeMethod(
            this,
            [this, weak] {
                // A failure in settling was queued to this thread earlier. It has cancelled the
                // transfer by now, so this test fails and nothing is verified.
                if (const auto incoming = weak.lock(); incoming && incoming == incoming_)
                    verifyIncoming(incoming);
            },
            Qt::QueuedConnection);
    });
}

void LinkFileTransfer::verifyIncoming(const std::shared_ptr<Incoming>& incoming)
{
    std::weak_ptr<Incoming> weak = incoming;
    auto future = runInBackground([folder = incoming->folder, manifest = incoming->manifest] {
        Verified result;
        try {
            // The manifest is written only after all files have settled; a transfer cancelled
            // before this point doesn't write it here. If the write fails, the folder is not
            // verified.
            writeFileAtomically(folder / std::string(BackupManifest::fileName), manifest.encode());
        } catch (const std::exception& error) {
            result.manifestError = error.what();
            return result;
        }
        result.report = BackupPackager::verify(folder, manifest);
        return result;
    });
    thenOnMain(future, this, [this, weak](Verified verified) {
        auto incoming = weak.lock();
        if (!incoming || incoming != incoming_)
            return;
        if (verified.manifestError) {
            // The main is not told, because it closed its side when it sent the end of the
            // transfer.
            cancelIncoming("The package manifest could not be written: " + *verified.manifestError, false);
            return;
        }
        // Cleared before the status changes, since pull() refuses while it is set. The local
        // pointer keeps the transfer alive for the lines below.
        incoming_.reset();
        std::int64_t problems = 0;
        // Without a report nothing is proven, so it counts as one problem.
        if (!verified.report)
            problems = 1;
        else
            for (const auto& issue : verified.report->issues) {
                if (issue.kind == BackupPackage::IssueKind::unexpected)
                    continue;
                // Renders can be made again; only flagged ones where renders live are forgiven.
                const bool render = issue.generated && !issue.isShow && issue.path.rfind("Media/Generated/", 0) == 0;
                if (!render)
                    ++problems;
            }
        if (problems == 0)
            setStatus(Status::of(Status::Kind::received, (incoming->folder / incoming->manifest.show.path).string()));
        else
            setStatus(Status::of(Status::Kind::failed, std::to_string(problems) + " file" + (problems == 1 ? "" : "s")
                                                           + " arrived incomplete — pull the show again."));
    });
}

void LinkFileTransfer::cancelIncoming(const std::optional<std::string>& reason, bool tellMain)
{
    // Makes a repeated cancel harmless: the first reason stays in the status and the main hears of
    // it once.
    if (!incoming_ && !pullPending_)
        return;
    if (incoming_)
        closeIncomingFile();
    // A reason may quote a path the main chose: shown as plain text of bounded length.
    const std::optional<std::string> text = reason ? std::optional<std::string>(peerText(*reason)) : std::nullopt;
    if (tellMain)
        link_.sendToMain(LinkMessages::TransferFailed{text.value_or("cancelled")});
    // Callbacks still on their way compare against this pointer, so clearing it is what makes them
    // do nothing.
    incoming_.reset();
    pullPending_ = false;
    if (text)
        setStatus(Status::of(Status::Kind::failed, *text));
    else
        setStatus(std::nullopt);
}

void LinkFileTransfer::closeIncomingFile()
{
    if (!incoming_ || !incoming_->file)
        return;
    Incoming& in = *incoming_;
    auto file = std::exchange(in.file, nullptr);
    // The writer skips what is still queued, removes the partial and closes the file.
    file->cancelled = true;
    // Posted behind the file's queued chunks, so none of them can still be writing when the
    // partial is removed.
    writer().post([file = std::move(file), names = partialNames_] {
        // Without an open folder there is no partial of this file to remove.
        if (file->dirFd.get() < 0)
            return;
        const std::lock_guard lock(*names);
        ::unlinkat(file->dirFd.get(), (file->leaf + ".part").c_str(), 0);
    });
    in.current.clear();
    in.pending = 0;
}

} // namespace brevant
