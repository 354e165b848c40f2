/*
 * Looks for a newer version in a signed feed and, once the offer is accepted, downloads and
 * applies it. check() fetches the feed and then its signature, onFeed() verifies them and picks an
 * item, download() streams the archive to a staging file, and onDownloaded() verifies that file
 * before installing it or handing it to the user. Each step runs from the completion of the one
 * before, and a run that stops early goes to finish(). canCheck_ is false from check() to
 * finish(), which keeps runs from overlapping on the same staging file.
 */
#include "Platform/Update/FeedUpdateBackend.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>
#include <optional>

#include "Platform/Update/UpdaterGatekeeper.h"

namespace brevant {

// All three facts are needed: a known kind of installation, a feed address and a public key. With
// any one absent the answer is false.
bool isInstalledBuild(const UpdateBuildFacts& facts)
{
    return (facts.installKind == "bundle" || facts.installKind == "package") && !facts.feedUrl.empty()
           && !facts.publicKeyPem.empty();
}

namespace {

constexpr qint64 maxSignatureBytes = 1024;
constexpr const char* upToDateText = "Brevant is up to date.";
constexpr const char* packageManagerText = "Install it with your package manager.";

using Done = std::function<void(std::optional<std::string> failure)>;

} // namespace

// Wraps the network manager so that the feed, the signature and the archive share the same limits.
// The completion callback runs once per fetch: immediately for a refused address, otherwise when
// the reply finishes.
struct FeedUpdateBackend::Network {
    QNetworkAccessManager manager;
    // Empty means Qt's default TLS settings apply.
    std::optional<QSslConfiguration> ssl;

    QNetworkRequest request(const QUrl& url) const
    {
        QNetworkRequest request(url);
        // Redirects may not leave https.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
        request.setMaximumRedirectsAllowed(5);
        // Counts time without progress, not total time, so a slow download may run past a minute
        // as long as bytes keep arriving.
        request.setTransferTimeout(60000);
        if (ssl)
            request.setSslConfiguration(*ssl);
        return request;
    }

    // Reads at most `cap` bytes into `sink`; more is a failure, and so is anything but https.
    void fetch(const QUrl& url, qint64 cap, const std::function<bool(const QByteArray&)>& sink, Done done)
    {
        if (url.scheme() != QStringLiteral("https") || url.host().isEmpty()) {
            done(std::string("The update address is not a secure (https) address."));
            return;
        }
        QNetworkReply* reply = manager.get(request(url));
        auto received = std::make_shared<qint64>(0);
        // Shared by both handlers, and the first reason recorded is kept. It is set before
        // abort(), because abort() finishes the reply with an error of its own that would
        // otherwise replace the real cause.
        auto failure = std::make_shared<std::optional<std::string>>();
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received, failure, cap, sink] {
            if (*failure)
                return;
            const QByteArray chunk = reply->readAll();
            *received += chunk.size();
            // Counted before storing, so the chunk that crosses the limit is not written at all.
            // With a cap of 1024, exactly 1024 bytes pass and 1025 fail.
            if (*received > cap) {
                *failure = "The server sent more than was announced.";
                reply->abort();
            } else if (!sink(chunk)) {
                *failure = "The download could not be stored.";
                reply->abort();
            }
        });
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, failure, done = std::move(done)] {
            // Deleted later, not here, because the reply is still emitting this signal.
            reply->deleteLater();
            if (!*failure && reply->error() != QNetworkReply::NoError)
                *failure = reply->errorString().toStdString();
            // After redirects this is the final address, so the scheme is checked where the
            // transfer ended as well as where it began.
            if (!*failure && reply->url().scheme() != QStringLiteral("https"))
                *failure = "The update address is not a secure (https) address.";
            done(*failure);
        });
    }
};

FeedUpdateBackend::FeedUpdateBackend(Setup setup, UpdatePrompts& prompts, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), prompts_(prompts), network_(std::make_unique<Network>())
{
    if (!setup_.trustedCertificatesPem.empty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // Replaces the default list of authorities and does not add to it: these requests then
        // accept only servers that chain to the given certificates.
        ssl.setCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(setup_.trustedCertificatesPem)));
        network_->ssl = ssl;
    }
}

FeedUpdateBackend::~FeedUpdateBackend() = default;

void FeedUpdateBackend::observeCanCheck(std::function<void(bool)> observer)
{
    // A new observer hears the current value at once, and after that only changes.
    observer(canCheck_);
    observers_.push_back(std::move(observer));
}

void FeedUpdateBackend::setCanCheck(bool value)
{
    if (canCheck_ == value)
        return;
    canCheck_ = value;
    for (const auto& observer : observers_)
        observer(value);
}

void FeedUpdateBackend::finish(bool speak, const std::string& message)
{
    // A quiet run shows nothing and emits an empty text. Checking is enabled again before the
    // signal goes out, so a slot may start the next check from it.
    if (speak && !message.empty())
        prompts_.tell(message);
    setCanCheck(true);
    emit checkFinished(speak ? QString::fromStdString(message) : QString());
}

void FeedUpdateBackend::check(bool forUser)
{
    if (!canCheck_)
        return;
    // Must come before the fetch: a feed address that is not https fails inside fetch(), and
    // finish() has then already set this back to true.
    setCanCheck(false);
    const QUrl feedUrl(QString::fromStdString(setup_.facts.feedUrl));
    auto feed = std::make_shared<std::string>();
    network_->fetch(
        feedUrl, static_cast<qint64>(maxFeedBytes),
        [feed](const QByteArray& chunk) {
            feed->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
            return true;
        },
        [this, forUser, feed, feedUrl](std::optional<std::string> failure) {
            if (failure) {
                finish(forUser, "The update check failed: " + *failure);
                return;
            }
            auto signature = std::make_shared<std::string>();
            // The suffix goes on the end of the whole address: feed.xml is paired with
            // feed.xml.sig. The signature is requested only after the feed has arrived complete.
            network_->fetch(
                QUrl(feedUrl.toString() + QStringLiteral(".sig")), maxSignatureBytes,
                [signature](const QByteArray& chunk) {
                    signature->append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
                    return true;
                },
                [this, forUser, feed, signature](std::optional<std::string> failure) {
                    if (failure) {
                        finish(forUser, "The update check failed: " + *failure);
                        return;
                    }
                    onFeed(forUser, *feed, *signature);
                });
        });
}

void FeedUpdateBackend::onFeed(bool forUser, const std::string& feed, const std::string& signature)
{
    std::vector<UpdateItem> items;
    try {
        // Nothing from the feed is used until this returns; a feed that is rejected ends the run
        // with the error's own text.
        items = readVerifiedFeed(feed, signature, setup_.facts.publicKeyPem);
    } catch (const UpdateError& e) {
        finish(forUser, e.what());
        return;
    }
    std::vector<std::string> versions;
    // Kept in the same order as the items, so the index chosen below fits both lists.
    for (const UpdateItem& item : items)
        versions.push_back(item.version);
    const auto best = UpdaterGatekeeper::bestValidUpdate(versions, setup_.facts.version);
    if (!best) {
        finish(forUser, upToDateText);
        return;
    }
    // Declining ends the run silently, even when the user asked for the check.
    if (!prompts_.offer(items[*best], setup_.facts.version)) {
        finish(false, {});
        return;
    }
    download(items[*best]);
}

void FeedUpdateBackend::download(const UpdateItem& item)
{
    std::error_code error;
    // Errors from preparing the folder are not examined one by one; opening the file below decides
    // whether the folder is usable.
    std::filesystem::create_directories(setup_.stagingFolder, error);
    std::filesystem::permissions(setup_.stagingFolder, std::filesystem::perms::owner_all, error);
    const std::filesystem::path staged = setup_.stagingFolder / "update.download";
    // A file left by an earlier run has to go first, because NewOnly refuses to open an existing
    // one.
    std::filesystem::remove(staged, error);
    auto file = std::make_shared<QFile>(QString::fromStdString(staged.string()));
    if (!file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        finish(true, "The update could not be downloaded: the staging folder cannot be written.");
        return;
    }
    // The announced length is the cap, and a short write counts as a failure. The shared file
    // object stays alive through the callbacks that hold it.
    network_->fetch(
        QUrl(QString::fromStdString(item.url)), static_cast<qint64>(item.length),
        [file](const QByteArray& chunk) { return file->write(chunk) == chunk.size(); },
        [this, item, staged, file](std::optional<std::string> failure) {
            // Buffered data may fail to reach the disk only at this point, so the result counts as
            // much as a network failure.
            const bool flushed = file->flush();
            file->close();
            // Messages from here on are shown whoever began the check, because the user has
            // already accepted the offer. If no network failure is recorded, the flush is what
            // failed.
            if (failure || !flushed) {
                std::error_code ignored;
                std::filesystem::remove(staged, ignored);
                // Stopped past its length: whatever it is, it is not the announced archive.
                finish(true, failure && *failure == "The server sent more than was announced."
                                 ? std::string(updateNotVerifiedText)
                                 : "The update could not be downloaded: "
                                       + failure.value_or("the file could not be written."));
                return;
            }
            onDownloaded(item, staged);
        });
}

void FeedUpdateBackend::onDownloaded(const UpdateItem& item, const std::filesystem::path& staged)
{
    std::error_code error;
    try {
        // Runs before the archive is moved or installed; on failure the staged file is deleted.
        verifyArchive(staged, item, setup_.facts.publicKeyPem);
    } catch (const UpdateError& e) {
        std::filesystem::remove(staged, error);
        finish(true, e.what());
        return;
    }
    try {
        // Where the installation cannot be replaced from here, the archive is moved to the
        // downloads folder and shown, and the user installs it.
        if (UpdateInstaller::downloadOnly(setup_.kind, setup_.installedFolder)) {
            // The name comes from the address. An empty name, or one starting with a dot, is
            // replaced: version 2.1.0 gives Brevant-2.1.0.zip.
            std::string name = QUrl(QString::fromStdString(item.url)).fileName().toStdString();
            if (name.empty() || name.front() == '.')
                name = "Brevant-" + item.version + ".zip";
            const auto placed = UpdateInstaller::moveToDownloads(staged, setup_.downloadsFolder, name);
            prompts_.reveal(placed);
            finish(true, packageManagerText);
            return;
        }
        UpdateInstaller::installBundle(staged, setup_.installedFolder);
        std::filesystem::remove(staged, error);
        // Requested only after the installation has succeeded; the run then ends without a
        // message.
        prompts_.relaunchAfterQuit();
        finish(false, {});
    } catch (const UpdateError& e) {
        // Reached from either branch, so a failed move or installation does not leave the staged
        // archive behind.
        std::filesystem::remove(staged, error);
        finish(true, e.what());
    }
}

} // namespace brevant
