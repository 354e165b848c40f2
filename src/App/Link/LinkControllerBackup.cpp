/*
 * Runs the backup side of the link: it finds or dials a main, has both sides prove the PIN, then
 * hands the main's states on to be followed until the connection ends. An attempt goes from
 * connect to connectTo and onMainConnected, and answers come back through readFromMain to
 * backupHandle in the order challenge, proof, welcome. connection_ and resolving_ mark an attempt
 * under way, so that one runs at a time. connectedMainName_ is set by the welcome and gates all
 * later messages. A lost connection ends in connectionLost, which picks the status and decides on
 * a retry.
 */
#include <QHostAddress>

#include <algorithm>
#include <sodium.h>

#include <cmath>

#include "App/Link/LinkController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Logging.h"

namespace brevant {
namespace {

// Text of nothing but spaces and tabs gives an empty string. For " desk " first is 1 and last is
// 4, so four characters are kept.
std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

} // namespace

void LinkController::startBackup()
{
    setStatus(Status::of(Status::Kind::searching));
    if (discovery_)
        browser_ = discovery_->browse(serviceType, [this](const auto& services) { foundChanged(services); });
    // One timer watches the main and pings it: two timers of the same period would wake the
    // loop twice as often for the same work.
    watchdog_ = makeTimer([this] {
        // The check comes before the ping: it may drop the connection and clear
        // connectedMainName_, and then no ping goes to a main just given up.
        checkMain();
        if (connectedMainName_)
            sendPing();
    });
    watchdog_->start(watchdogPeriod, 0, true);
    // A typed host is dialled right away. A main known by name has to be found first, and
    // foundChanged makes that attempt.
    connect();
}

// The browser, the pending retry and the watchdog go before disconnect, so none of them acts on a
// connection being closed. The engine is told that it no longer follows, but is not asked to stop.
void LinkController::stopBackup()
{
    if (browser_ && discovery_)
        discovery_->stopBrowsing(*browser_);
    browser_.reset();
    if (!found_.empty()) {
        found_.clear();
        emit foundChanged();
    }
    reconnectWork_.reset();
    watchdog_.reset();
    disconnect();
    endFollowing();
    lostMain_.reset();
    suspended_ = false;
    if (showDifference_) {
        showDifference_.reset();
        emit showDifferenceChanged();
    }
    if (missingCueName_) {
        missingCueName_.reset();
        emit missingCueNameChanged();
    }
    fileTransfer_->stop();
}

void LinkController::foundChanged(const std::vector<ServiceDiscovery::Service>& services)
{
    std::vector<FoundMain> list;
    for (const auto& s : services) {
        const auto show = s.txt.find("show");
        list.push_back({peerText(s.name), show == s.txt.end() ? std::string() : peerText(show->second)});
    }
    // Sorted by name, so that the same mains reported in another order compare equal and emit
    // nothing.
    std::sort(list.begin(), list.end(), [](const FoundMain& a, const FoundMain& b) { return a.name < b.name; });
    if (list != found_) {
        found_ = std::move(list);
        emit foundChanged();
    }
    // The wanted main is in the list and no attempt runs, so the retry delay is skipped. This is
    // tested even when the list did not change, and it also ends a denied status.
    if (!connection_ && !resolving_
        && std::any_of(found_.begin(), found_.end(), [this](const FoundMain& m) { return m.name == mainAddress_; }))
        reconnectNow();
}

// A name in found_ wins over reading the text as a host. A blank address, or a port that ends up
// as 0, gives no endpoint.
std::optional<LinkController::Endpoint> LinkController::endpoint() const
{
    const std::string address = trimmed(mainAddress_);
    if (address.empty())
        return std::nullopt;
    if (std::any_of(found_.begin(), found_.end(), [&](const FoundMain& m) { return m.name == address; }))
        return ServiceEndpoint{address};
    auto [host, port] = split(address, port_);
    // Clamped before the narrowing cast below: 70000 becomes 65535 rather than wrapping, and -5
    // becomes 0, which means no endpoint.
    port = std::clamp<std::int64_t>(port, 0, 65535);
    if (port == 0)
        return std::nullopt;
    return HostEndpoint{host, static_cast<std::uint16_t>(port)};
}

// Starts one attempt, or returns if one is under way. With lostMain_ set, the searching, needsPIN
// and connecting statuses are held back, so that the report of the lost main stays up during
// retries. Without an endpoint or a valid PIN it returns without scheduling another try.
void LinkController::connect()
{
    if (role_ != Role::backup || connection_ || resolving_)
        return;
    const auto target = endpoint();
    if (!target) {
        if (!lostMain_)
            setStatus(Status::of(Status::Kind::searching));
        return;
    }
    if (!isValidPIN(mainPIN_)) {
        if (!lostMain_)
            setStatus(Status::of(Status::Kind::needsPIN));
        return;
    }
    if (!lostMain_ && !(engine_ && engine_->isFollowingLink()))
        setStatus(Status::of(Status::Kind::connecting));
    if (const auto* host = std::get_if<HostEndpoint>(&*target)) {
        connectTo(host->host, host->port);
        return;
    }
    // A found main is resolved now, so that a moved main is still reached.
    const std::string name = std::get<ServiceEndpoint>(*target).name;
    if (!discovery_) {
        connectionLost();
        return;
    }
    resolving_ =
        discovery_->resolve(name, serviceType, "local", [this](std::optional<ServiceDiscovery::Endpoint> found) {
            // Cleared first, because connectionLost calls disconnect, which would otherwise cancel
            // a request that has already answered.
            resolving_.reset();
            // The role may have changed, or a connection been made, while the name was being
            // resolved.
            if (role_ != Role::backup || connection_)
                return;
            if (!found) {
                connectionLost();
                return;
            }
            connectTo(found->host, found->port);
        });
}

// Each handler compares its peer with connection_, so a late signal or timer of an earlier socket
// does nothing. The handlers are attached before connectToHost, so that no signal of this attempt
// is missed.
void LinkController::connectTo(const std::string& host, std::uint16_t port)
{
    auto* socket = new QTcpSocket();
    connection_ = std::make_unique<LinkPeer>(0, socket);
    mainVerified_ = false;
    LinkPeer* peer = connection_.get();
    QObject::connect(socket, &QTcpSocket::connected, this, [this, peer] {
        if (connection_.get() == peer)
            onMainConnected();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, peer] {
        if (connection_.get() == peer)
            readFromMain();
    });
    // One failure can raise both errorOccurred and disconnected. The first call empties
    // connection_, and the second then no longer matches.
    const auto lost = [this, peer] {
        if (connection_.get() == peer)
            connectionLost();
    };
    QObject::connect(socket, &QTcpSocket::disconnected, this, lost);
    QObject::connect(socket, &QTcpSocket::errorOccurred, this, [lost](QAbstractSocket::SocketError) { lost(); });
    // Covers only the wait for the socket to connect. The admission timer below starts at the same
    // moment and runs on until the welcome.
    connectTimer_ = after(connectTimeout, lost);
    // An admission the main never finishes is given up and tried again.
    admissionTimer_ = after(admissionDeadline, [this, lost] {
        if (!connectedMainName_) {
            qCCritical(linkLog) << "Link: the main did not finish admission";
            lost();
        }
    });
    // A zone ("%eth0") keeps a link-local IPv6 address usable.
    socket->connectToHost(QString::fromStdString(host), port);
}

// Opens the PIN exchange with a fresh random session id, sent along so that the main can build its
// own party on the same id. The hello carries the share, not the PIN itself.
void LinkController::onMainConnected()
{
    connectTimer_.reset();
    Bytes session(LinkCpace::sessionIdSize);
    randombytes_buf(session.data(), session.size());
    connection_->party.emplace(mainPIN_, session);
    // No share could be made, so the hello is not sent and the attempt ends as a lost connection.
    if (connection_->party->share().empty()) {
        connectionLost();
        return;
    }
    // On this side the value means that a challenge is awaited; handleChallenge ignores one that
    // comes in another state.
    connection_->admission = LinkPeer::Admission::challenged;
    connection_->send(LinkMessages::Hello{protocolVersion, appVersion_, computerName_, "",
                                          LinkCpace::hex(connection_->party->share()), LinkCpace::hex(session)});
}

// Reads until the socket has no more to give. A handled frame may end the connection, so the peer
// pointer is compared with connection_ before it is used again.
void LinkController::readFromMain()
{
    char block[64 * 1024];
    LinkPeer* peer = connection_.get();
    while (peer && connection_.get() == peer && peer->socket()) {
        const qint64 n = peer->socket()->read(block, sizeof block);
        // Zero means nothing more for now and a negative count an error; a lost socket is dealt
        // with by its own signals.
        if (n <= 0)
            return;
        auto result = peer->decoder.feed(block, static_cast<std::size_t>(n));
        if (result.failure) {
            qCCritical(linkLog) << "Link: bad frame from" << QString::fromStdString(peer->address());
            connectionLost();
            return;
        }
        for (const auto& frame : result.frames) {
            // An earlier frame of the same block, such as a denial, may have closed the
            // connection.
            if (connection_.get() != peer)
                return;
            backupHandle(frame);
        }
    }
}

void LinkController::backupHandle(const LinkFrame& frame)
{
    // Any whole frame counts as a sign of life. checkMain measures silence from here, and mainLost
    // uses the time to pick the late triggers.
    lastMessageAt_ = now();
    using namespace LinkMessages;
    const auto* message = std::get_if<LinkMessage>(&frame.value);
    if (!message) {
        // File chunks that come before the welcome are dropped.
        if (connectedMainName_)
            fileTransfer_->receiveChunk(std::get<LinkFrame::Chunk>(frame.value));
        return;
    }
    if (const auto* challenge = std::get_if<Challenge>(message)) {
        handleChallenge(*challenge);
        return;
    }
    if (const auto* proof = std::get_if<Proof>(message)) {
        handleMainProof(*proof);
        return;
    }
    if (const auto* denied = std::get_if<Denied>(message)) {
        // No retry is scheduled after a denial: the main counts wrong PINs, and repeating one
        // would lock this computer out. reconnectNow starts the next attempt.
        setStatus(Status::of(Status::Kind::denied, peerText(denied->reason)));
        disconnect();
        return;
    }
    if (const auto* welcome = std::get_if<Welcome>(message)) {
        handleWelcome(*welcome);
        return;
    }
    // Nothing else counts before a main has proven the PIN and welcomed us.
    if (!connectedMainName_)
        return;
    if (const auto* pong = std::get_if<Pong>(message)) {
        clock_.add(pong->t0, pong->t1, now());
        std::optional<double> rt;
        // Rounded down to whole milliseconds, so that jitter below one does not emit: 0.01278
        // becomes 12.78, then 12, then 0.012.
        if (const auto best = clock_.roundTrip())
            rt = std::floor(*best * 1000.0) / 1000.0;
        if (rt != roundTrip_) {
            roundTrip_ = rt;
            emit roundTripChanged();
        }
    } else if (const auto* state = std::get_if<State>(message)) {
        // A state that leaves the field out counts as a main that does not announce its triggers.
        mainReportsTriggers_ = state->state.announcesTriggers.value_or(false);
        follow(state->state);
    } else if (const auto* fired = std::get_if<Fired>(message)) {
        triggerHold_.mainFired(fired->id, now());
    } else if (const auto* show = std::get_if<ShowSignature>(message)) {
        mainShow_ = show->show;
        compareShows();
    } else if (std::holds_alternative<TransferBegin>(*message) || std::holds_alternative<FileBegin>(*message)
               || std::holds_alternative<FileEnd>(*message) || std::holds_alternative<TransferFailed>(*message)
               || std::holds_alternative<TransferEnd>(*message)) {
        fileTransfer_->mainMessage(*message);
    }
}

// Taken once per connection, and only after the hello; an early or repeated challenge is ignored.
// The caller guarantees that connection_ is set.
void LinkController::handleChallenge(const LinkMessages::Challenge& challenge)
{
    LinkPeer& peer = *connection_;
    if (mainVerified_ || !peer.party || peer.admission != LinkPeer::Admission::challenged)
        return;
    const auto share = LinkCpace::fromHex(challenge.share);
    if (!share || !peer.party->receive(*share, true)) {
        // No usable share: this is not a main that can hold our PIN.
        peer.party.reset();
        setStatus(Status::of(Status::Kind::denied, wrongPinText()));
        disconnect();
        return;
    }
    // This side proves first; the main answers with its own proof only once it has checked ours.
    const auto proof = peer.party->initiatorTag();
    peer.admission = LinkPeer::Admission::proven;
    peer.send(LinkMessages::Proof{LinkCpace::hex(proof.data(), proof.size())});
}

// Accepted only after this side has sent its own proof. The party is dropped after one comparison,
// so a second proof is ignored. A tag that is not valid hex counts as wrong.
void LinkController::handleMainProof(const LinkMessages::Proof& proof)
{
    LinkPeer& peer = *connection_;
    if (mainVerified_ || !peer.party || peer.admission != LinkPeer::Admission::proven)
        return;
    const auto tag = LinkCpace::fromHex(proof.tag);
    const bool valid = tag && LinkCpace::tagsEqual(*tag, peer.party->responderTag());
    peer.party.reset();
    if (!valid) {
        // This main does not hold our PIN (or is not our main at all): never follow it.
        setStatus(Status::of(Status::Kind::denied, wrongPinText()));
        disconnect();
        return;
    }
    mainVerified_ = true;
}

// A welcome from an unverified main, of another version or sent twice is ignored. In the first two
// cases the admission timer keeps running and ends the attempt.
void LinkController::handleWelcome(const LinkMessages::Welcome& welcome)
{
    if (!mainVerified_ || welcome.version != protocolVersion || connectedMainName_)
        return;
    admissionTimer_.reset();
    connection_->admission = LinkPeer::Admission::admitted;
    // Set only after admission, so an unproven main stays under the decoder's initial limit.
    connection_->decoder.setLimit(LinkFrame::maxLength);
    const std::string name = peerText(welcome.name).empty() ? std::string("The main") : peerText(welcome.name);
    connectedMainName_ = name;
    lastMainName_ = name;
    mainShow_ = welcome.show;
    compareShows();
    // The next pings go out on the watchdog's firings, a period apart from this one.
    sendPing();
    if (watchdog_)
        watchdog_->start(watchdogPeriod, 0, true);
    // A backup already playing on by itself is not pulled back to the main's position. It stays
    // ready until followMainAgain is called.
    if (lostMain_ && engine_ && engine_->isPlaying())
        setStatus(Status::of(Status::Kind::ready, name));
    else
        beginFollowing();
}

void LinkController::sendPing()
{
    if (connection_)
        connection_->send(LinkMessages::Ping{now()});
}

// Drops the message without telling the caller when no main is admitted.
void LinkController::sendToMain(const LinkMessage& message)
{
    if (connection_ && connectedMainName_)
        connection_->send(message);
}

void LinkController::checkMain()
{
    if (role_ != Role::backup || !connection_ || !connectedMainName_)
        return;
    if (now() - lastMessageAt_ > mainSilenceLimit) {
        qCCritical(linkLog) << "Link: main silent for" << mainSilenceLimit << "s";
        connectionLost();
    }
}

// Following hands over to mainLost, and a ready main is reported as lost. A denial stays as it is
// with no retry. With lostMain_ set, the earlier status is kept while the retries go on.
void LinkController::connectionLost()
{
    const bool wasFollowing = engine_ && engine_->isFollowingLink();
    disconnect();
    if (wasFollowing) {
        mainLost();
        scheduleReconnect();
    } else if (status_.kind == Status::Kind::ready) {
        setStatus(Status::of(Status::Kind::mainLost, lastMainName_.value_or("The main")));
        scheduleReconnect();
    } else if (status_.kind == Status::Kind::denied) {
        return;
    } else if (lostMain_) {
        scheduleReconnect();
    } else {
        setStatus(Status::of(Status::Kind::searching));
        scheduleReconnect();
    }
}

void LinkController::mainLost()
{
    // connectionLost has already cleared connectedMainName_ through disconnect, so the name then
    // comes from lastMainName_.
    const std::string name = connectedMainName_.value_or(lastMainName_.value_or("The main"));
    const double lastMessage = lastMessageAt_;
    endFollowing();
    const auto late = triggerHold_.take(lastMessage, now());
    lostMain_ = name;
    setStatus(Status::of(Status::Kind::mainLost, name));
    int sent = 0;
    // The handler returns how many it sent; without a handler the count stays 0 and the notice
    // leaves that sentence out.
    if (!late.empty() && onLateTriggers)
        sent = onLateTriggers(late);
    if (engine_) {
        std::string notice = name + " lost — this computer plays on by itself.";
        if (sent != 0)
            notice += " It sent " + std::to_string(sent) + " cue trigger" + (sent == 1 ? "" : "s")
                      + " the main had not sent yet.";
        engine_->setNotice(notice);
    }
}

// Replaces a waiting retry, so at most one is pending.
void LinkController::scheduleReconnect()
{
    reconnectWork_.reset();
    if (role_ == Role::backup)
        reconnectWork_ = after(reconnectDelay, [this] { connect(); });
}

// Drops the current connection or attempt and starts afresh. A followed main is let go without
// mainLost, so there is no notice and no late triggers are sent.
void LinkController::reconnectNow()
{
    if (role_ != Role::backup || !engine_)
        return;
    reconnectWork_.reset();
    if (connection_ || resolving_) {
        const bool wasFollowing = engine_->isFollowingLink();
        disconnect();
        if (wasFollowing)
            endFollowing();
    }
    // Left at denied, the status would make connectionLost give up without a retry if this attempt
    // fails.
    if (status_.kind == Status::Kind::denied || status_.kind == Status::Kind::needsPIN)
        setStatus(Status::of(Status::Kind::searching));
    connect();
}

// Clears what belongs to one connection. Status, retry, lostMain_ and the engine's following flag
// are left to the caller.
void LinkController::disconnect()
{
    connectTimer_.reset();
    admissionTimer_.reset();
    if (resolving_ && discovery_)
        discovery_->cancelResolve(*resolving_);
    resolving_.reset();
    if (connection_) {
        // Moved out before closing, so that signals raised by close no longer match connection_.
        auto peer = std::move(connection_);
        peer->close();
    }
    mainVerified_ = false;
    // Samples describe one connection's clock; following waits until new ones have come in.
    clock_ = {};
    if (roundTrip_) {
        roundTrip_.reset();
        emit roundTripChanged();
    }
    connectedMainName_.reset();
    mainReportsTriggers_ = false;
    fileTransfer_->mainLost();
}

void LinkController::endFollowing()
{
    if (engine_)
        engine_->setFollowingLink(false);
    suspended_ = false;
    policy_.resetFollowing();
}

// Clears what an earlier spell of following left, held triggers included, before the engine is
// marked. The main's next state then brings the engine into line.
void LinkController::beginFollowing()
{
    if (!engine_ || !connectedMainName_)
        return;
    lostMain_.reset();
    suspended_ = false;
    policy_.resetFollowing();
    triggerHold_ = {};
    engine_->setFollowingLink(true);
    setStatus(Status::of(Status::Kind::following, *connectedMainName_));
}

// The way back from ready or suspended; does nothing unless a main is admitted.
void LinkController::followMainAgain()
{
    if (role_ == Role::backup && connectedMainName_)
        beginFollowing();
}

} // namespace brevant
