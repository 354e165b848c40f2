#include <QHostAddress>

#include <algorithm>
#include <cmath>

#include "App/AppState/AppState.h"
#include "App/AppState/ShowSelection.h"
#include "App/Link/LinkController.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Logging.h"

namespace brevant {

void LinkController::startMain()
{
    if (port_ < 1 || port_ > 65535) {
        setStatus(Status::of(Status::Kind::problem, "Choose a port between 1 and 65535."));
        return;
    }
    auto listener = std::make_unique<QTcpServer>();
    const QHostAddress address =
        listenAddress_.empty() ? QHostAddress(QHostAddress::Any) : QHostAddress(QString::fromStdString(listenAddress_));
    if (!listener->listen(address, static_cast<quint16>(port_))) {
        setStatus(Status::of(Status::Kind::problem, "Brevant Link could not open port " + std::to_string(port_) + ": "
                                                        + listener->errorString().toStdString()));
        return;
    }
    QObject::connect(listener.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError) {
        if (!listener_)
            return;
        setStatus(Status::of(Status::Kind::problem, "Brevant Link could not listen on port " + std::to_string(port_)
                                                        + ": " + listener_->errorString().toStdString()));
        // Connected backups stay; only the listener goes.
        listener_.release()->deleteLater();
        if (advertisement_ && discovery_)
            discovery_->withdraw(*advertisement_);
        advertisement_.reset();
    });
    QObject::connect(listener.get(), &QTcpServer::newConnection, this, [this] {
        while (listener_ && listener_->hasPendingConnections())
            accept(listener_->nextPendingConnection());
    });
    listener_ = std::move(listener);
    advertisedShowName_ = state_ ? state_->show().name : std::string();
    advertise();
    setStatus(Status::listening(0));
    lastSentShow_.reset();
    if (state_)
        lastSentShow_ = LinkShowSignature(state_->show());
    stateTimer_ = makeTimer([this] { stateTimerFired(); });
    stateTimerDue_.reset();
    changeDue_.reset();
}

void LinkController::stopMain()
{
    // Peers first: their sockets are the listener's children, and a socket destroyed with it
    // would still signal into a half-destroyed peer.
    auto peers = std::move(peers_);
    peers_.clear();
    for (auto& [id, peer] : peers) {
        fileTransfer_->peerGone(id);
        peer->close();
    }
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    if (advertisement_ && discovery_)
        discovery_->withdraw(*advertisement_);
    advertisement_.reset();
    stateTimer_.reset();
    stateTimerDue_.reset();
    changeDue_.reset();
    guessingTimer_.reset();
    if (!backupNames_.empty()) {
        backupNames_.clear();
        emit backupNamesChanged();
    }
    lastSentTransport_.reset();
}

std::optional<std::uint16_t> LinkController::listeningPort() const
{
    if (!listener_)
        return std::nullopt;
    return listener_->serverPort();
}

ServiceDiscovery::Txt LinkController::txtRecord() const
{
    return {{"proto", "1"}, {"show", txtShowName(state_ ? state_->show().name : std::string())}};
}

void LinkController::advertise()
{
    if (!discovery_ || !listener_)
        return;
    if (advertisement_)
        discovery_->withdraw(*advertisement_);
    advertisement_ = discovery_->publish(serviceType, computerName_, listener_->serverPort(), txtRecord());
}

LinkPeer* LinkController::findPeer(std::uint64_t id)
{
    const auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second.get();
}

std::size_t LinkController::authedCount() const
{
    return static_cast<std::size_t>(
        std::count_if(peers_.begin(), peers_.end(), [](const auto& item) { return item.second->authed; }));
}

void LinkController::updateMainStatus()
{
    if (role_ != Role::main || !listener_)
        return;
    std::vector<std::string> names;
    for (const auto& [id, peer] : peers_)
        if (peer->authed)
            names.push_back(peer->name);
    std::sort(names.begin(), names.end());
    if (names != backupNames_) {
        backupNames_ = std::move(names);
        emit backupNamesChanged();
    }
    Status status = Status::listening(static_cast<std::int64_t>(backupNames_.size()));
    if (const auto ends = guessingEnds()) {
        status.text = guessingText();
        // The notice goes when the last lock or pause ends.
        if (!guessingTimer_)
            guessingTimer_ = makeTimer([this] { updateMainStatus(); });
        guessingTimer_->start(std::max(0.0, *ends - now()) + stateTimerSlack, 0, false);
    } else if (guessingTimer_) {
        guessingTimer_->stop();
    }
    setStatus(std::move(status));
}

std::optional<double> LinkController::guessingEnds() const
{
    const double t = now();
    std::optional<double> ends;
    if (gate_.paused(t))
        ends = gate_.pauseEnds();
    for (const auto& [key, entry] : gate_.failures())
        if (entry.count >= RemoteGate::lockAfter && entry.until > t)
            ends = std::max(ends.value_or(entry.until), entry.until);
    return ends;
}

RemoteGate::Verdict LinkController::judgeGuess(bool matched, const LinkPeer& peer)
{
    const double t = now();
    const bool wasLocked = gate_.addressLocked(peer.gateKey, t);
    const bool wasPaused = gate_.paused(t);
    const auto verdict = gate_.judge(matched, peer.gateKey, t);
    const QString address = QString::fromStdString(peer.address());
    if (!wasLocked && gate_.addressLocked(peer.gateKey, t))
        qCWarning(linkLog) << "Link: too many wrong PINs from" << address << "- locked out for"
                           << RemoteGate::lockSeconds << "s";
    if (!wasPaused && gate_.paused(t))
        qCWarning(linkLog) << "Link: more than" << RemoteGate::burstLimit << "wrong PINs within a minute, the last from"
                           << address << "- new addresses wait" << RemoteGate::pauseSeconds << "s";
    if (verdict != RemoteGate::Verdict::accepted)
        updateMainStatus();
    return verdict;
}

void LinkController::accept(QTcpSocket* socket)
{
    if (!socket)
        return;
    if (peers_.size() >= maxConnections) {
        // Closed at once: pushing out a pending exchange would let a guesser restart its own
        // unjudged, and would cut a real backup off mid-exchange.
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (gate_.locked(RemoteGate::addressKey(socket->peerAddress().toString().toStdString()), now())) {
        // A locked address, or a new one while admission pauses, is told at once and takes no
        // slot: a guesser's refused attempts never keep a backup out.
        if (const auto bytes = LinkFrame{LinkMessage{LinkMessages::Denied{lockedText()}}}.encoded())
            socket->write(bytes->data(), static_cast<qint64>(bytes->size()));
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        if (socket->state() == QAbstractSocket::UnconnectedState)
            socket->deleteLater();
        return;
    }
    const std::uint64_t id = nextPeer_++;
    auto peer = std::make_unique<LinkPeer>(id, socket);
    peer->gateKey = RemoteGate::addressKey(peer->address());
    peer->openedAt = now();
    peer->lastHeard = peer->openedAt;
    peer->deadline = after(admissionDeadline, [this, id] {
        if (LinkPeer* p = findPeer(id); p && !p->authed)
            removePeer(id);
    });
    QObject::connect(socket, &QTcpSocket::readyRead, this, [this, id] { readFrom(id); });
    QObject::connect(socket, &QTcpSocket::disconnected, this, [this, id] { removePeer(id); });
    QObject::connect(socket, &QTcpSocket::errorOccurred, this,
                     [this, id](QAbstractSocket::SocketError) { removePeer(id); });
    peers_.emplace(id, std::move(peer));
    if (socket->bytesAvailable() > 0)
        readFrom(id);
}

void LinkController::readFrom(std::uint64_t id)
{
    readFramesFrom(id);
    // Answers (a pong, an admission step) leave now, once the frames are handled.
    flushPeer(id);
}

void LinkController::flushPeer(std::uint64_t id)
{
    // Messages go straight to the socket; what the kernel did not take waits in Qt's buffer
    // for its next write notification. A transfer keeps that path, as its `bytesWritten` paces
    // the chunks. A failed write may remove the peer at once, so no reference may be held here.
    if (LinkPeer* p = findPeer(id);
        p && p->socket() && p->socket()->bytesToWrite() > 0 && !fileTransfer_->isSending(id))
        p->socket()->flush();
}

void LinkController::readFramesFrom(std::uint64_t id)
{
    char block[64 * 1024];
    for (;;) {
        LinkPeer* peer = findPeer(id);
        if (!peer || !peer->socket())
            return;
        const qint64 n = peer->socket()->read(block, sizeof block);
        if (n <= 0)
            return;
        auto result = peer->decoder.feed(block, static_cast<std::size_t>(n));
        if (result.failure) {
            qCCritical(linkLog) << "Link: bad frame from" << QString::fromStdString(peer->address());
            removePeer(id);
            return;
        }
        for (const auto& frame : result.frames) {
            LinkPeer* p = findPeer(id);
            if (!p)
                return;
            mainHandle(frame, *p);
        }
    }
}

void LinkController::mainHandle(const LinkFrame& frame, LinkPeer& peer)
{
    const auto* message = std::get_if<LinkMessage>(&frame.value);
    if (!message)
        return;
    if (peer.authed)
        peer.lastHeard = now();
    using namespace LinkMessages;
    if (const auto* hello = std::get_if<Hello>(message)) {
        handleHello(*hello, peer);
        return;
    }
    if (const auto* proof = std::get_if<Proof>(message)) {
        handleProof(*proof, peer);
        return;
    }
    if (!peer.authed)
        return; // nothing else is heard before admission
    if (const auto* ping = std::get_if<Ping>(message)) {
        peer.send(Pong{ping->t0, now()});
        return;
    }
    if (std::holds_alternative<Want>(*message) || std::holds_alternative<Ack>(*message)
        || std::holds_alternative<TransferFailed>(*message) || std::holds_alternative<Pull>(*message)) {
        fileTransfer_->backupRequest(peer, *message);
    }
}

void LinkController::refuse(LinkPeer& peer, const std::string& reason)
{
    peer.admission = LinkPeer::Admission::refused;
    peer.party.reset();
    peer.send(LinkMessages::Denied{reason});
    closeSoon(peer);
}

void LinkController::handleHello(const LinkMessages::Hello& hello, LinkPeer& peer)
{
    if (peer.admission != LinkPeer::Admission::waiting) {
        // One attempt per connection.
        removePeer(peer.id());
        return;
    }
    if (hello.version != protocolVersion) {
        refuse(peer, "This main runs Brevant Link version 1; update both computers to the same Brevant.");
        return;
    }
    peer.name = peerText(hello.name);
    if (gate_.locked(peer.gateKey, now())) {
        refuse(peer, lockedText());
        return;
    }
    const auto session = LinkCpace::fromHex(hello.session);
    const auto share = LinkCpace::fromHex(hello.share);
    if (session && session->size() == LinkCpace::sessionIdSize && share && share->size() == LinkCpace::shareSize) {
        LinkCpace::Party party(pin_, *session);
        if (party.receive(*share, false)) {
            // The share alone: the main's tag, which would tell a guesser whether its PIN was
            // right, waits for the backup's proof.
            peer.send(LinkMessages::Challenge{LinkCpace::hex(party.share())});
            peer.party.emplace(std::move(party));
            peer.admission = LinkPeer::Admission::challenged;
            return;
        }
    }
    // No usable share (an empty PIN, an older peer, garbage): a wrong PIN.
    const auto verdict = judgeGuess(false, peer);
    refuse(peer, verdict == RemoteGate::Verdict::locked ? lockedText() : wrongPinText());
}

void LinkController::handleProof(const LinkMessages::Proof& proof, LinkPeer& peer)
{
    if (peer.admission != LinkPeer::Admission::challenged || !peer.party) {
        removePeer(peer.id());
        return;
    }
    const auto tag = LinkCpace::fromHex(proof.tag);
    const bool valid = tag && LinkCpace::tagsEqual(*tag, peer.party->initiatorTag());
    const auto ownTag = peer.party->responderTag();
    peer.party.reset();
    // Judged now, so that the peer no longer counts as a pending exchange when it is removed.
    peer.admission = LinkPeer::Admission::proven;
    switch (judgeGuess(valid, peer)) {
    case RemoteGate::Verdict::locked:
        refuse(peer, lockedText());
        return;
    case RemoteGate::Verdict::wrong:
        refuse(peer, wrongPinText());
        return;
    case RemoteGate::Verdict::accepted:
        break;
    }
    if (authedCount() >= maxBackups) {
        refuse(peer, "This main already has " + std::to_string(maxBackups) + " backups.");
        return;
    }
    // The backup has proven the PIN; now the main proves it too, before the welcome.
    peer.send(LinkMessages::Proof{LinkCpace::hex(ownTag.data(), ownTag.size())});
    admit(peer);
}

void LinkController::admit(LinkPeer& peer)
{
    peer.admission = LinkPeer::Admission::admitted;
    peer.authed = true;
    peer.deadline.reset();
    peer.decoder.setLimit(LinkFrame::maxLength);
    peer.lastHeard = now();
    if (peer.name.empty())
        peer.name = peer.address();
    peer.send(LinkMessages::Welcome{protocolVersion, appVersion_, computerName_,
                                    state_ ? LinkShowSignature(state_->show()) : LinkShowSignature()});
    peer.send(LinkMessages::State{sampleState()});
    // The first backup starts the ticks; later ones join those running.
    if (!stateTimerDue_)
        nextTickAt_ = now() + statePeriod;
    armStateTimer();
    updateMainStatus();
}

void LinkController::removePeer(std::uint64_t id, bool voided)
{
    const auto it = peers_.find(id);
    if (it == peers_.end())
        return;
    std::unique_ptr<LinkPeer> peer = std::move(it->second);
    peers_.erase(it);
    // An exchange that ends unproven, however it ends (closed, timed out, a bad frame), is a
    // wrong PIN: otherwise guesses would be free.
    if (!voided && peer->admission == LinkPeer::Admission::challenged)
        judgeGuess(false, *peer);
    fileTransfer_->peerGone(id);
    peer->close();
    updateMainStatus();
}

void LinkController::closeSoon(LinkPeer& peer)
{
    const std::uint64_t id = peer.id();
    peer.closeTimer = after(refusalDelay, [this, id] { removePeer(id); });
}

void LinkController::dropSilentBackups()
{
    const double t = now();
    std::vector<std::uint64_t> silent;
    for (const auto& [id, peer] : peers_)
        if (peer->authed && t - peer->lastHeard > backupSilenceLimit)
            silent.push_back(id);
    for (const auto id : silent) {
        if (LinkPeer* p = findPeer(id))
            qCCritical(linkLog) << "Link: backup" << QString::fromStdString(p->address()) << "silent for"
                                << backupSilenceLimit << "s";
        removePeer(id);
    }
}

void LinkController::stateChanged()
{
    if (!stateTimer_ || authedCount() == 0)
        return;
    changeDue_ = now() + stateDebounce;
    armStateTimer();
}

void LinkController::armStateTimer()
{
    if (!stateTimer_)
        return;
    if (authedCount() == 0) {
        // Nothing to send and no one to watch: no ticks until a backup is admitted.
        stateTimer_->stop();
        stateTimerDue_.reset();
        changeDue_.reset();
        return;
    }
    const double due = changeDue_ ? std::min(nextTickAt_, *changeDue_) : nextTickAt_;
    // A burst of changes in one pass of the event loop moves the deadline by microseconds:
    // the timer keeps its firing rather than being set again for each of them.
    if (stateTimerDue_ && std::abs(*stateTimerDue_ - due) < stateTimerSlack && stateTimer_->isActive())
        return;
    stateTimerDue_ = due;
    stateTimer_->start(std::max(0.0, due - now()), 0, false);
}

void LinkController::stateTimerFired()
{
    stateTimerDue_.reset();
    dropSilentBackups();
    // The event loop's timers count whole milliseconds: what is due within one is due now.
    const double t = now() + stateTimerSlack;
    if (nextTickAt_ <= t) {
        nextTickAt_ = now() + statePeriod;
        broadcastState(std::nullopt);
    } else if (changeDue_ && *changeDue_ <= t) {
        changeDue_.reset();
        sendStateIfChanged();
    }
    armStateTimer();
}

void LinkController::broadcastState(std::optional<LinkState> state)
{
    if (role_ != Role::main || authedCount() == 0)
        return;
    const LinkState s = state ? *state : sampleState();
    lastSentTransport_ = s.transportPart();
    // This state holds every change so far and counts as the tick: a backup waits at most
    // `statePeriod` for its next state, and a change sent between ticks replaces the tick
    // that would have followed it with the same news.
    changeDue_.reset();
    nextTickAt_ = now() + statePeriod;
    const auto bytes = LinkFrame::stateFrame(s);
    if (!bytes) {
        qCCritical(linkLog) << "Link: a state message holds a number that is not finite; not sent";
        return;
    }
    // Encoded once for every backup.
    for (auto& [id, peer] : peers_)
        if (peer->authed)
            peer->sendEncoded(*bytes);
}

void LinkController::sendStateIfChanged()
{
    if (role_ != Role::main || authedCount() == 0)
        return;
    const LinkState s = sampleState();
    if (lastSentTransport_ && *lastSentTransport_ == s.transportPart())
        return;
    broadcastState(s);
}

void LinkController::announceShow()
{
    if (!state_)
        return;
    LinkShowSignature signature(state_->show());
    if (lastSentShow_ && *lastSentShow_ == signature)
        return;
    lastSentShow_ = signature;
    if (!advertisedShowName_ || *advertisedShowName_ != signature.showName) {
        advertisedShowName_ = signature.showName;
        advertise();
    }
    const LinkMessage message = LinkMessages::ShowSignature{signature};
    for (auto& [id, peer] : peers_)
        if (peer->authed)
            peer->send(message);
}

LinkState LinkController::sampleState() const
{
    LinkState s;
    const double t = now();
    s.mainTime = t;
    if (!engine_ || !state_)
        return s;
    PlaybackEngine& e = *engine_;
    if (e.hasFile())
        s.cueID = e.currentCueID();
    if (e.playlistTitle())
        s.titleID = e.playlistTitle()->id;
    s.playing = e.isPlaying();
    s.inPreRoll = e.inPreRoll();
    // Engine times are on the engine's own clock.
    const double engineNow = e.clockNow();
    if (e.inPreRoll())
        s.preRollRemaining = std::max(0.0, e.preRollDuration() - (engineNow - e.preRollStart()));
    if (e.isEscFading())
        s.fadingOut = std::max(0.0, e.escFadeDuration() - (engineNow - e.escFadeStart()));
    s.position = e.displayTime(engineNow);
    const auto intent = e.transportIntent();
    if (intent.jump) {
        s.jumpAt = intent.jump->at;
        s.jumpTo = intent.jump->to;
    }
    s.exitLoop = intent.exitLoop;
    s.exitCueLoop = intent.exitCueLoop;
    s.clickOn = e.liveClickOn();
    s.guideOn = e.guideOn();
    s.setlistID = state_->show().activeSetlistID;
    s.preselectedID = state_->selection().preselectedTrackID();
    s.announcesTriggers = true;
    return s;
}

void LinkController::sendToBackup(std::uint64_t id, const LinkMessage& message)
{
    if (LinkPeer* p = findPeer(id); p && p->authed)
        p->send(message);
}

void LinkController::sendFrameToBackup(std::uint64_t id, const LinkFrame& frame)
{
    if (LinkPeer* p = findPeer(id); p && p->authed)
        p->sendFrame(frame);
}

} // namespace brevant
