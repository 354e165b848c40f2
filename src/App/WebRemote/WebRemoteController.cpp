/*
 * Runs the TCP listener of the remote and keeps every browser connection from its first byte to
 * its removal. An accepted socket becomes an entry in clients_ under an id; its bytes pass through
 * receive to process, which answers one HTTP request or turns the connection into a WebSocket
 * whose frames go to processFrames. Replies leave through send, or through answer when they are
 * the last. Anything that may remove a client goes by id and looks it up again, since closeClient
 * frees the entry. Nothing listens before start; after that, each changed setting goes through
 * restart, which drops all connections and opens the listener afresh.
 */
#include "App/WebRemote/WebRemoteController.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QHostInfo>
#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "App/AppState/PublishedState.h"
#include "App/AppState/ShowSelection.h"
#include "App/AppState/ShowLock.h"
#include "App/WebRemote/RemoteAdvertisement.h"
#include "App/WebRemote/WebRemotePage.h"
#include "App/WebRemote/WebSocketCodec.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Environment.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

std::string drawPIN()
{
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure. It has to come before the first random number.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    // Gives 0 to 9999 with equal chance, where a plain remainder of a random number could favour
    // some values.
    const auto n = randombytes_uniform(10000);
    // Leading zeros are kept, as isValidPIN wants exactly four digits: 42 gives 0, 0, 4 and 2, so
    // "0042".
    std::string text(4, '0');
    text[0] = static_cast<char>('0' + n / 1000);
    text[1] = static_cast<char>('0' + n / 100 % 10);
    text[2] = static_cast<char>('0' + n / 10 % 10);
    text[3] = static_cast<char>('0' + n % 10);
    return text;
}

std::vector<std::string> systemMachineNames()
{
    // If the file cannot be opened, config stays empty and the names come from the host name
    // alone.
    QFile resolver(QStringLiteral("/etc/resolv.conf"));
    QByteArray config;
    // A resolver file is a few hundred bytes; more is not read.
    if (resolver.open(QIODevice::ReadOnly))
        config = resolver.read(65536);
    return ownHostNames(QHostInfo::localHostName().toStdString(), config.toStdString());
}

// Calls done with one name, or with an empty list when the lookup fails. Without an application
// object it returns and done is never called.
void systemReverseLookup(const std::string& address, std::function<void(std::vector<std::string>)> done)
{
    if (!qApp)
        return;
    // With qApp as context the answer arrives through the event loop in the application's thread,
    // and is dropped if the application object goes first.
    QHostInfo::lookupHost(QString::fromStdString(address), qApp, [done = std::move(done)](const QHostInfo& info) {
        std::vector<std::string> names;
        if (info.error() == QHostInfo::NoError && !info.hostName().isEmpty())
            names.push_back(info.hostName().toStdString());
        done(std::move(names));
    });
}

// An address as the log shows it: IPv4 peers of the dual-stack listener without their IPv6 form.
std::string shownAddress(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return (isV4 ? QHostAddress(v4) : address).toString().toStdString();
}

// Borrows the bytes from `from` to the end without copying. The view is valid only until the array
// is changed, and `from` must not exceed its size.
std::string_view view(const QByteArray& bytes, qsizetype from = 0)
{
    return {bytes.constData() + from, static_cast<std::size_t>(bytes.size() - from)};
}

} // namespace

WebRemoteController::WebRemoteController(SettingsStore& settings, Options options, QObject* parent)
    : QObject(parent), settings_(settings), timers_(options.timers ? options.timers : makeEventLoopTimers()),
      discovery_(std::move(options.discovery)), discoveryFactory_(std::move(options.discoveryFactory)),
      listenAddress_(std::move(options.listenAddress)),
      appVersion_(options.appVersion.empty() ? RemoteAdvertisement::appVersion() : options.appVersion),
      machineNames_(options.machineNames.empty() ? systemMachineNames() : std::move(options.machineNames)),
      systemNames_(options.machineNames.empty()),
      reverseLookup_(options.reverseLookup ? std::move(options.reverseLookup)
                                           : (options.machineNames.empty() ? systemReverseLookup : nullptr)),
      interfaces_(options.interfaces ? std::move(options.interfaces) : systemInterfaceAddresses),
      netRoot_(options.netRoot.empty() ? std::string("/sys/class/net") : std::move(options.netRoot))
{
    enabled_ = settings_.boolValue("remoteEnabled").value_or(false);
    port_ = settings_.int64Value("remotePort").value_or(defaultPort);
    directConnection_ = settings_.boolValue("remoteDirect").value_or(true);
    // A valid stored PIN is kept, so codes handed out earlier still work after a new launch.
    // Otherwise a new one is drawn and stored at once.
    const auto stored = settings_.stringValue("remotePIN");
    // The page sends digits only: any other stored text would lock every browser out.
    if (stored && isValidPIN(*stored)) {
        pin_ = *stored;
    } else {
        pin_ = drawPIN();
        persist([this](SettingsStore& s) { s.setString("remotePIN", pin_); });
    }
    // Runs only while someone is signed in, as updateCounts starts and stops it. Silent clients
    // are dropped first, so no position is written to them.
    positionTimer_ = timers_->makeTimer([this] {
        keepAlive();
        pushPosition(false);
        // The engine announces no change of its chasing flag: it alone is read on each beat.
        if (engine_ && snapshot_ && snapshot_->head().value("chasing", false) != engine_->isChasing())
            pushState();
    });
    debounce_ = timers_->makeTimer([this] { pushState(); });
    // Ends the guessing notice. The end of the pause is read again when the timer fires: if 20
    // seconds are still left, it is started for those 20 and the notice stays.
    guessingTimer_ = timers_->makeTimer([this] {
        // A pause made longer meanwhile keeps the notice until its new end.
        if (const double left = gate_.pauseEnds() - timers_->now(); left > 0) {
            guessingTimer_->start(left, 0, false);
            return;
        }
        pinGuessing_ = false;
        emit changed();
    });
    // Conditions are checked again on firing, because the remote may have been switched off or
    // have opened its listener since the retry was planned.
    retry_ = timers_->makeTimer([this] {
        if (enabled_ && !listener_)
            openListener();
    });
}

WebRemoteController::~WebRemoteController()
{
    // Signals are cut before abort, which would otherwise emit disconnected into an object being
    // destroyed. The sockets have no parent after accept, so they must be deleted here by hand.
    for (auto& [id, client] : clients_)
        if (client->socket) {
            client->socket->disconnect(this);
            client->socket->abort();
            delete client->socket.data();
        }
    clients_.clear();
    withdraw();
}

bool WebRemoteController::isValidPIN(const std::string& pin)
{
    return pin.size() == 4 && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// In an automated run the new value holds in memory only and the stored settings stay untouched.
void WebRemoteController::persist(const std::function<void(SettingsStore&)>& write)
{
    if (!isAutomatedRun())
        write(settings_);
}

void WebRemoteController::setEnabled(bool on)
{
    // The value is set before changed is emitted and before restart, since both the listeners of
    // the signal and restart read it.
    enabled_ = on;
    persist([on](SettingsStore& s) { s.setBool("remoteEnabled", on); });
    emit changed();
    restart();
}

void WebRemoteController::setPort(std::int64_t port)
{
    // Any number is taken and stored here. The range is checked in openListener, which reports a
    // bad port through problem_ instead of listening.
    port_ = port;
    persist([port](SettingsStore& s) { s.setInt64("remotePort", port); });
    emit changed();
    restart();
}

void WebRemoteController::setDirectConnection(bool on)
{
    directConnection_ = on;
    persist([on](SettingsStore& s) { s.setBool("remoteDirect", on); });
    emit changed();
    // The listener comes back the same, but every connected page is dropped by this restart.
    restart();
}

// Closes the clients that signed in with the old PIN. The listener and the connections not yet
// signed in stay as they are.
void WebRemoteController::regeneratePIN()
{
    pin_ = drawPIN();
    persist([this](SettingsStore& s) { s.setString("remotePIN", pin_); });
    // The ids are collected first because closeClient erases from clients_, which would break a
    // loop running over the map.
    std::vector<std::uint64_t> signedIn;
    for (const auto& [id, client] : clients_)
        if (client->authed)
            signedIn.push_back(id);
    for (const auto id : signedIn)
        closeClient(id);
    emit changed();
}

std::optional<std::uint16_t> WebRemoteController::listeningPort() const
{
    if (!listener_)
        return std::nullopt;
    return listener_->serverPort();
}

// Call it once: another call would connect the same signals a second time. Either pointer may be
// null, and then its signals are simply not connected.
void WebRemoteController::start(PlaybackEngine* engine, PublishedState* state)
{
    engine_ = engine;
    state_ = state;
    started_ = true;
    // A change only arms the timer, so the state is built 0.08 seconds later from the timer and
    // not inside the signal of the engine or the show.
    const auto changed = [this] { debounce_->start(debounceSeconds, 0, false); };
    if (state) {
        connect(state, &PublishedState::showChanged, this, changed);
        connect(state, &PublishedState::modeChanged, this, changed);
        connect(&state->selection(), &ShowSelection::selectedTrackIDChanged, this, changed);
        connect(&state->selection(), &ShowSelection::preselectedTrackIDChanged, this, changed);
        connect(&state->lock(), &ShowLock::isShowLockedChanged, this, changed);
    }
    if (engine) {
        connect(engine, &PlaybackEngine::isPlayingChanged, this, changed);
        connect(engine, &PlaybackEngine::currentCueIDChanged, this, changed);
        connect(engine, &PlaybackEngine::durationChanged, this, changed);
        connect(engine, &PlaybackEngine::activeLoopIDChanged, this, changed);
        connect(engine, &PlaybackEngine::loopExitingChanged, this, changed);
        connect(engine, &PlaybackEngine::playlistTitleChanged, this, changed);
    }
    restart();
}

// Brings everything down and, if enabled, up again. gate_ and admission_ are left alone, so a
// restart does not lift a pause after wrong PINs.
void WebRemoteController::restart()
{
    if (!started_)
        return;
    withdraw();
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    // The map is emptied before the sockets are aborted, so a callback still on its way finds no
    // client under its id and does nothing.
    auto clients = std::move(clients_);
    clients_.clear();
    for (auto& [id, client] : clients)
        if (client->socket) {
            client->socket->disconnect(this);
            client->socket->abort();
            // Deleted later, because a restart may be set off from within a signal of one of these
            // sockets.
            client->socket->deleteLater();
        }
    clients.clear();
    // Needs the emptied map: the count falls to zero, which also stops the position timer.
    updateCounts();
    isListening_ = false;
    problem_.reset();
    // Gives the new attempt its full number of retries; a retry itself does not go through restart
    // and so keeps counting.
    bindRetries_ = 0;
    advertisedShow_.reset();
    ++listenerGeneration_;
    retry_->stop();
    emit changed();
    if (enabled_)
        openListener();
}

void WebRemoteController::setListening(bool on)
{
    if (isListening_ == on)
        return;
    isListening_ = on;
    emit changed();
}

void WebRemoteController::openListener()
{
    // Must come before the cast to 16 bits, where 70000 would silently become 4464.
    if (port_ < 1 || port_ > 65535) {
        problem_ = "Choose a port between 1 and 65535.";
        emit changed();
        return;
    }
    auto listener = std::make_unique<QTcpServer>();
    const QHostAddress address =
        listenAddress_.empty() ? QHostAddress(QHostAddress::Any) : QHostAddress(QString::fromStdString(listenAddress_));
    // On failure listener_ is still empty and the local server is destroyed on return, so a later
    // retry starts with a new one.
    if (!listener->listen(address, static_cast<quint16>(port_))) {
        listenFailed(listener->serverError(), listener->errorString());
        return;
    }
    // One signal may stand for several waiting connections, so all are taken. listener_ is tested
    // on each round because accept can lead to a restart that removes it.
    connect(listener.get(), &QTcpServer::newConnection, this, [this] {
        while (listener_ && listener_->hasPendingConnections())
            accept(listener_->nextPendingConnection());
    });
    connect(listener.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        if (listener_)
            listenFailed(error, listener_->errorString());
    });
    // Has to be set before advertise, which reads the port from it and publishes nothing without
    // it.
    listener_ = std::move(listener);
    lookUpOwnNames();
    advertise();
    problem_.reset();
    isListening_ = true;
    emit changed();
}

// Handles both a failed start and an error while accepting. The problem stays visible during the
// retries and is cleared when a listener opens.
void WebRemoteController::listenFailed(QAbstractSocket::SocketError error, const QString& description)
{
    isListening_ = false;
    problem_ = "The remote could not listen on port " + std::to_string(port_) + ": " + description.toStdString();
    qCCritical(remoteLog()).noquote() << "Web remote listener failed:" << description;
    withdraw();
    if (listener_) {
        listener_->close();
        // Dropped later: this may run inside the listener's own signal.
        listener_.release()->deleteLater();
    }
    // Only a port in use is tried again, as another program may soon let go of it. With three
    // retries 0.4 seconds apart, the last comes about 1.2 seconds after the first failure; other
    // errors wait for a restart.
    if (error == QAbstractSocket::AddressInUseError && bindRetries_ < maxRetries) {
        ++bindRetries_;
        retry_->start(retrySeconds, 0, false);
    }
    emit changed();
}

void WebRemoteController::advertise()
{
    // Noted even without a listener, and empty when there is no state object.
    advertisedShow_ = state_ ? state_->show().name : std::string();
    if (!listener_)
        return;
    if (!discovery_ && discoveryFactory_)
        discovery_ = discoveryFactory_();
    if (!discovery_)
        return;
    // The earlier entry goes first, so two advertisements of this remote never stand side by side.
    withdraw();
    advertisement_ = discovery_->publish(RemoteAdvertisement::serviceType, "", listener_->serverPort(),
                                         RemoteAdvertisement::txtRecord(*advertisedShow_, appVersion_));
}

// Can be called repeatedly: once the token is reset, further calls do nothing.
void WebRemoteController::withdraw()
{
    if (advertisement_ && discovery_)
        discovery_->withdraw(*advertisement_);
    advertisement_.reset();
}

void WebRemoteController::updateCounts()
{
    // Counts signed-in clients only; a page still at its PIN prompt is a connection but not a
    // client here.
    const auto count = static_cast<std::int64_t>(
        std::count_if(clients_.begin(), clients_.end(), [](const auto& item) { return item.second->authed; }));
    if (count != clientCount_) {
        clientCount_ = count;
        emit changed();
    }
    // The beat is tied to the count. A running timer is left alone, so a second sign-in does not
    // delay the next beat for the first client.
    if (count == 0)
        positionTimer_->stop();
    else if (!positionTimer_->isActive())
        positionTimer_->start(positionSeconds, 0, true);
}

// The names the network's own DNS gives this machine's addresses (a router's "name.lan") are
// ours; a name that merely resolves to us is not, or any site could rebind its name to us.
void WebRemoteController::lookUpOwnNames()
{
    if (!reverseLookup_)
        return;
    for (const auto& address : addresses()) {
        // A lookup may end after the controller is gone; the pointer is then null and the names
        // are dropped.
        QPointer<WebRemoteController> self(this);
        reverseLookup_(address.host, [self](std::vector<std::string> names) {
            if (self)
                self->addMachineNames(names);
        });
    }
}

void WebRemoteController::addMachineNames(const std::vector<std::string>& names)
{
    for (const auto& found : names) {
        // Names are brought to one form before comparing: "Router.LAN." becomes "router.lan", as
        // DNS answers may end in the root dot.
        std::string name = QString::fromStdString(found).toLower().toStdString();
        if (!name.empty() && name.back() == '.')
            name.pop_back();
        // A resolver that knows no name can hand back the address itself, which is no name. Known
        // names are skipped, as each opening of the listener looks them up again.
        if (name.empty() || QHostAddress().setAddress(QString::fromStdString(name))
            || std::find(machineNames_.begin(), machineNames_.end(), name) != machineNames_.end())
            continue;
        machineNames_.push_back(name);
        qCInfo(remoteLog()).noquote() << "Web remote also answers to" << QString::fromStdString(name);
    }
}

std::vector<RemoteAddress> WebRemoteController::addresses() const
{
    return reachableAddresses(interfaces_(), netRoot_);
}

std::string WebRemoteController::url(const RemoteAddress& address) const
{
    // Uses the configured port, so the address can be shown while nothing is listening.
    return "http://" + address.host + ":" + std::to_string(port_);
}

std::string WebRemoteController::signInText(const RemoteAddress& address) const
{
    // The PIN sits behind the # because browsers keep that part to themselves and do not send it
    // in the request.
    return url(address) + "/#pin=" + pin_;
}

// --- Connections ---

WebRemoteController::Client* WebRemoteController::find(std::uint64_t id)
{
    // The pointer holds only until the client is closed, so look it up again after any call that
    // may close one.
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

void WebRemoteController::accept(QTcpSocket* socket)
{
    if (!socket)
        return;
    std::string address = shownAddress(socket->peerAddress());
    // A peer that has already gone may have no address; such sockets share one key and are still
    // counted.
    if (address.empty())
        address = "?";
    std::string key = RemoteGate::addressKey(address);
    // Idle, slow or flooding sockets must not lock phones out; signed-in clients are never
    // evicted. Those already answered go by themselves and are counted for no address.
    std::vector<ConnectionAdmission::Waiting> waiting;
    // Keeps the first closing client met. Ids rise and the map is ordered, so of 4 and 9 it is 4,
    // the older one.
    std::optional<std::uint64_t> answered;
    for (const auto& [id, c] : clients_) {
        if (c->authed)
            continue;
        if (c->closing)
            answered = answered.value_or(id);
        else
            waiting.push_back({id, c->key});
    }
    auto room = admission_.makeRoom(waiting, key, clients_.size() >= maxConnections, timers_->now());
    // A connection that already has its answer gives way before a newcomer is turned down.
    if (room.refuse && answered)
        room = {answered, false};
    if (room.refuse) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    if (room.close) {
        if (const Client* c = find(*room.close))
            qCDebug(remoteLog()).noquote() << "Web remote made room: dropped a connection not signed in from"
                                           << QString::fromStdString(c->address);
        closeClient(*room.close);
    }
    auto client = std::make_unique<Client>();
    // Ids only count up, so a late callback for a closed client finds nothing instead of someone
    // else's connection.
    const std::uint64_t id = nextClient_++;
    client->id = id;
    client->socket = socket;
    // The listener stays the parent until the client goes; a restart deletes it then.
    socket->setParent(nullptr);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Qt stops reading from the system at this size, so TCP slows a flooding sender down instead
    // of memory filling up.
    socket->setReadBufferSize(receiveChunk);
    client->address = std::move(address);
    client->key = std::move(key);
    // The close is posted because closing here would destroy this timer inside its own callback.
    // Sign-in is checked when the posted call runs, so one that came just in time counts.
    client->deadline = timers_->makeTimer([this, id] {
        timers_->post(this, [this, id] {
            if (const Client* c = find(id); c && !c->authed)
                closeClient(id);
        });
    });
    client->deadline->start(signInSeconds, 0, false);
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { receive(id); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id] { catchUp(id); });
    // Queued, as the signal can fire inside a call such as disconnectFromHost while the caller
    // still holds a reference to the client.
    connect(
        socket, &QTcpSocket::disconnected, this, [this, id] { closeClient(id); }, Qt::QueuedConnection);
    connect(
        socket, &QTcpSocket::errorOccurred, this, [this, id] { closeClient(id); }, Qt::QueuedConnection);
    clients_[id] = std::move(client);
    // Bytes may have arrived before readyRead was connected and would give no further signal. The
    // client must be in the map by now, as receive finds it by id.
    receive(id);
}

void WebRemoteController::closeClient(std::uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    // Taken out of the map first, so a nested or later call with the same id returns at once.
    // References to the client are dead when this method returns.
    const auto client = std::move(it->second);
    clients_.erase(it);
    // Only a connection that neither signed in nor got an HTTP answer is reported as ended
    // unsigned; loading the page does not count against an address.
    if (!client->everAuthed && !client->served)
        admission_.endedUnsigned(client->key, timers_->now());
    if (client->socket) {
        client->socket->disconnect(this);
        client->socket->abort();
        client->socket->deleteLater();
    }
    updateCounts();
}

void WebRemoteController::receive(std::uint64_t id)
{
    for (;;) {
        // Looked up on each round, since process may have closed the client.
        Client* client = find(id);
        if (!client || !client->socket || client->socket->bytesAvailable() <= 0)
            return;
        const QByteArray chunk = client->socket->read(receiveChunk);
        if (chunk.isEmpty())
            return;
        // The bytes are still taken off the socket, because closing TCP with unread data can reset
        // the connection and lose the answer.
        if (client->closing)
            continue; // an answer is on its way; nothing more is read
        // Any byte counts as a sign of life, a pong included; keepAlive measures silence from
        // here.
        client->lastHeard = timers_->now();
        client->buffer.append(chunk);
        process(*client);
    }
}

void WebRemoteController::process(Client& client)
{
    const std::uint64_t id = client.id;
    if (client.isWebSocket) {
        processFrames(client);
        return;
    }
    const auto parsed = WebSocketCodec::parseRequest(view(client.buffer));
    // An incomplete head waits for more bytes until the buffer passes 16384. A complete head
    // longer than that also ends in the close, as the buffer holds at least what was consumed.
    if (!parsed || parsed->consumed > static_cast<std::size_t>(maxHeadBytes)) {
        if (client.buffer.size() > maxHeadBytes)
            closeClient(id);
        return;
    }
    client.buffer.remove(0, static_cast<qsizetype>(parsed->consumed));
    const auto& request = parsed->value;
    const auto& path = request.path;
    if (request.isWebSocketUpgrade() && (path == "/ws" || path.starts_with("/ws?"))) {
        switch (WebSocketCodec::checkHandshake(request)) {
        case WebSocketCodec::Handshake::malformed:
            answer(client, WebSocketCodec::httpResponse("400 Bad Request", "text/plain", "Bad request"));
            return;
        case WebSocketCodec::Handshake::unsupportedVersion:
            answer(client, WebSocketCodec::httpResponse("426 Upgrade Required", "text/plain", "Upgrade required",
                                                        "Sec-WebSocket-Version: 13\r\n"));
            return;
        case WebSocketCodec::Handshake::valid:
            break;
        }
        // Browsers let a page of any site open a WebSocket to any host, so the origin has to be
        // checked here.
        if (!RemoteGate::originAllowed(request.header("origin"), request.header("host"), machineNames_)) {
            qCDebug(remoteLog()).noquote()
                << "Web remote refused the origin" << QString::fromStdString(request.header("origin").value_or(""))
                << "from" << QString::fromStdString(client.address);
            answer(client, WebSocketCodec::httpResponse("403 Forbidden", "text/plain", "Forbidden"));
            return;
        }
        // Set before anything is sent, so all later bytes are read as frames. What followed the
        // head is still in the buffer.
        client.isWebSocket = true;
        send(client, WebSocketCodec::upgradeResponse(*request.header("sec-websocket-key")));
        // Frames that came in the same packet as the request.
        processFrames(client);
        return;
    }
    // HEAD is answered like GET without the body.
    const bool head = request.method == "HEAD";
    // Every HTTP answer ends the connection, so a browser opens a new one for the WebSocket. A GET
    // of /ws without an upgrade falls through to 404.
    if ((request.method == "GET" || head) && (path == "/" || path.starts_with("/?") || path == "/index.html"))
        answer(client, WebSocketCodec::httpResponse("200 OK", "text/html; charset=utf-8", webRemotePage(), {}, !head));
    else
        answer(client, WebSocketCodec::httpResponse("404 Not Found", "text/plain", "Not found", {}, !head));
}

// Returns true when the rest must wait for more bytes, and false when the client is gone or
// closing, in which case its buffer must not be touched.
bool WebRemoteController::processFrames(Client& client)
{
    using Kind = WebSocketReader::Step::Kind;
    const std::uint64_t id = client.id;
    // Offset of the next frame. The buffer is cut once at the end, so many small frames do not
    // shift the remaining bytes each time.
    qsizetype consumed = 0;
    for (;;) {
        Client* c = find(id);
        if (!c || c->closing)
            return false;
        const auto step = c->reader.next(view(c->buffer, consumed));
        if (!step) {
            // Only the unfinished rest counts, not the frames already handled in this call.
            if (c->buffer.size() - consumed > maxFrameBytes) {
                closeClient(id);
                return false;
            }
            break;
        }
        consumed += static_cast<qsizetype>(step->consumed);
        switch (step->kind) {
        case Kind::text:
            message(step->payload, *c);
            break;
        case Kind::ping:
            // Pings are answered for signed-in clients only; others get no reply.
            if (c->authed)
                send(*c, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::pong, step->payload));
            break;
        case Kind::close:
            answer(*c, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::close, {}));
            return false;
        case Kind::failure:
            fail(*c, step->code);
            return false;
        // Nothing to do: a pong has already renewed lastHeard in receive.
        case Kind::binary:
        case Kind::pong:
        case Kind::fragment:
            break;
        }
    }
    if (Client* c = find(id))
        c->buffer.remove(0, consumed);
    return true;
}

// Ends a connection that broke the protocol with the close code that says why.
void WebRemoteController::fail(Client& client, std::uint16_t code)
{
    qCDebug(remoteLog()).noquote() << "Web remote closed" << QString::fromStdString(client.address) << "with" << code;
    QByteArray payload;
    // The close code goes out high byte first: 1002 is 0x03EA and becomes the bytes 03 and EA.
    payload.append(static_cast<char>(code >> 8)).append(static_cast<char>(code & 0xFF));
    answer(client, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::close, payload));
}

// Pings every signed-in client and drops one that has sent nothing for a while: a phone that
// left the network is noticed in seconds, not when TCP gives up minutes later.
void WebRemoteController::keepAlive()
{
    const double now = timers_->now();
    // Two beats of 0.25 seconds can add up to a hair under 0.5; without the small allowance the
    // ping would slip to the third beat.
    const bool ping = now - lastPing_ >= pingSeconds - 1e-6;
    if (ping)
        lastPing_ = now;
    std::vector<std::uint64_t> silent;
    for (auto& [id, client] : clients_) {
        if (!client->authed || client->closing)
            continue;
        // A client last heard at 10.0 is kept at 12.0 and dropped on the beat after it.
        if (now - client->lastHeard > silentSeconds)
            silent.push_back(id);
        else if (ping)
            send(*client, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::ping, {}));
    }
    for (const auto id : silent) {
        if (const Client* c = find(id))
            qCInfo(remoteLog()).noquote() << "Web remote lost" << QString::fromStdString(c->address);
        closeClient(id);
    }
}

// Sends the last bytes of a connection and closes it once they are out.
void WebRemoteController::answer(Client& client, const QByteArray& bytes)
{
    // Must come before closing is set, as send ignores a closing client.
    send(client, bytes);
    if (!client.isWebSocket)
        client.served = true;
    client.closing = true;
    const bool wasAuthed = client.authed;
    // Takes the client out of broadcasts, pings and the count at once, though it stays in the map
    // until the socket has disconnected.
    client.authed = false;
    client.buffer.clear();
    // Waits for the written bytes to leave; the disconnected signal then leads to closeClient.
    if (client.socket)
        client.socket->disconnectFromHost();
    if (wasAuthed)
        updateCounts();
}

// Queues the bytes on the socket; nothing is sent to a client that is closing or has lost its
// socket.
void WebRemoteController::send(Client& client, const QByteArray& bytes)
{
    if (client.closing || !client.socket)
        return;
    client.socket->write(bytes);
    // A browser that stops reading would grow the send buffer for the whole show.
    if (client.socket->bytesToWrite() > maxUnsentBytes) {
        client.closing = true;
        const bool wasAuthed = client.authed;
        client.authed = false;
        const std::uint64_t id = client.id;
        // Removal is posted because callers may be looping over clients_ or still holding this
        // reference.
        timers_->post(this, [this, id] { closeClient(id); });
        if (wasAuthed)
            updateCounts();
    }
}

void WebRemoteController::sendAll(const QByteArray& frame)
{
    // The frame is encoded once and shared, which works because server frames carry no mask of
    // their own.
    for (auto& [id, client] : clients_)
        if (client->authed)
            send(*client, frame);
}

} // namespace brevant
