#include "App/WebRemote/WebRemoteController.h"

#include <QHostAddress>
#include <QHostInfo>
#include <sodium.h>

#include <algorithm>
#include <stdexcept>

#include "App/AppState/AppState.h"
#include "App/WebRemote/RemoteAdvertisement.h"
#include "App/WebRemote/WebRemotePage.h"
#include "App/WebRemote/WebSocketCodec.h"
#include "Audio/Engine/PlaybackEngine.h"
#include "Platform/Core/Environment.h"
#include "Platform/Core/Logging.h"
#include "Platform/Core/SettingsStore.h"

namespace brevant {
namespace {

QPointer<WebRemoteController>& currentController()
{
    static QPointer<WebRemoteController> current;
    return current;
}

std::string drawPIN()
{
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium could not start");
    const auto n = randombytes_uniform(10000);
    std::string text(4, '0');
    text[0] = static_cast<char>('0' + n / 1000);
    text[1] = static_cast<char>('0' + n / 100 % 10);
    text[2] = static_cast<char>('0' + n / 10 % 10);
    text[3] = static_cast<char>('0' + n % 10);
    return text;
}

std::vector<std::string> systemMachineNames()
{
    const std::string host = QHostInfo::localHostName().toLower().toStdString();
    if (host.empty())
        return {};
    return {host, host + ".local"};
}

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
      interfaces_(options.interfaces ? std::move(options.interfaces) : systemInterfaceAddresses),
      netRoot_(options.netRoot.empty() ? std::string("/sys/class/net") : std::move(options.netRoot))
{
    enabled_ = settings_.boolValue("remoteEnabled").value_or(false);
    port_ = settings_.int64Value("remotePort").value_or(defaultPort);
    directConnection_ = settings_.boolValue("remoteDirect").value_or(true);
    const auto stored = settings_.stringValue("remotePIN");
    // The page sends digits only: any other stored text would lock every browser out.
    if (stored && isValidPIN(*stored)) {
        pin_ = *stored;
    } else {
        pin_ = drawPIN();
        persist([this](SettingsStore& s) { s.setString("remotePIN", pin_); });
    }
    positionTimer_ = timers_->makeTimer([this] {
        pushPosition(false);
        // The engine announces no change of its chasing flag; the state bytes decide.
        pushState();
    });
    debounce_ = timers_->makeTimer([this] { pushState(); });
    retry_ = timers_->makeTimer([this] {
        if (enabled_ && !listener_)
            openListener();
    });
}

WebRemoteController::~WebRemoteController()
{
    for (auto& [id, client] : clients_)
        if (client->socket) {
            client->socket->disconnect(this);
            client->socket->abort();
            delete client->socket.data();
        }
    clients_.clear();
    withdraw();
}

WebRemoteController* WebRemoteController::current() { return currentController().data(); }

bool WebRemoteController::isValidPIN(const std::string& pin)
{
    return pin.size() == 4 && std::all_of(pin.begin(), pin.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void WebRemoteController::persist(const std::function<void(SettingsStore&)>& write)
{
    if (!isAutomatedRun())
        write(settings_);
}

void WebRemoteController::setEnabled(bool on)
{
    enabled_ = on;
    persist([on](SettingsStore& s) { s.setBool("remoteEnabled", on); });
    emit changed();
    restart();
}

void WebRemoteController::setPort(std::int64_t port)
{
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
    restart();
}

void WebRemoteController::regeneratePIN()
{
    pin_ = drawPIN();
    persist([this](SettingsStore& s) { s.setString("remotePIN", pin_); });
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

void WebRemoteController::start(PlaybackEngine* engine, AppState* state)
{
    engine_ = engine;
    state_ = state;
    started_ = true;
    currentController() = this;
    const auto changed = [this] { debounce_->start(debounceSeconds, 0, false); };
    if (state) {
        connect(state, &AppState::showChanged, this, changed);
        connect(state, &AppState::modeChanged, this, changed);
        connect(state, &AppState::selectedTrackIDChanged, this, changed);
        connect(state, &AppState::preselectedTrackIDChanged, this, changed);
        connect(state, &AppState::isShowLockedChanged, this, changed);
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

void WebRemoteController::restart()
{
    if (!started_)
        return;
    withdraw();
    if (listener_) {
        listener_->close();
        listener_.reset();
    }
    auto clients = std::move(clients_);
    clients_.clear();
    for (auto& [id, client] : clients)
        if (client->socket) {
            client->socket->disconnect(this);
            client->socket->abort();
            client->socket->deleteLater();
        }
    clients.clear();
    updateCounts();
    isListening_ = false;
    problem_.reset();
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
    if (port_ < 1 || port_ > 65535) {
        problem_ = "Choose a port between 1 and 65535.";
        emit changed();
        return;
    }
    auto listener = std::make_unique<QTcpServer>();
    const QHostAddress address = listenAddress_.empty() ? QHostAddress(QHostAddress::Any)
                                                        : QHostAddress(QString::fromStdString(listenAddress_));
    if (!listener->listen(address, static_cast<quint16>(port_))) {
        listenFailed(listener->serverError(), listener->errorString());
        return;
    }
    connect(listener.get(), &QTcpServer::newConnection, this, [this] {
        while (listener_ && listener_->hasPendingConnections())
            accept(listener_->nextPendingConnection());
    });
    connect(listener.get(), &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        if (listener_)
            listenFailed(error, listener_->errorString());
    });
    listener_ = std::move(listener);
    advertise();
    problem_.reset();
    isListening_ = true;
    emit changed();
}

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
    if (error == QAbstractSocket::AddressInUseError && bindRetries_ < maxRetries) {
        ++bindRetries_;
        retry_->start(retrySeconds, 0, false);
    }
    emit changed();
}

void WebRemoteController::advertise()
{
    advertisedShow_ = state_ ? state_->show().name : std::string();
    if (!listener_)
        return;
    if (!discovery_ && discoveryFactory_)
        discovery_ = discoveryFactory_();
    if (!discovery_)
        return;
    withdraw();
    advertisement_ = discovery_->publish(RemoteAdvertisement::serviceType, "", listener_->serverPort(),
                                         RemoteAdvertisement::txtRecord(*advertisedShow_, appVersion_));
}

void WebRemoteController::withdraw()
{
    if (advertisement_ && discovery_)
        discovery_->withdraw(*advertisement_);
    advertisement_.reset();
}

void WebRemoteController::updateCounts()
{
    const auto count = static_cast<std::int64_t>(
        std::count_if(clients_.begin(), clients_.end(), [](const auto& item) { return item.second->authed; }));
    if (count != clientCount_) {
        clientCount_ = count;
        emit changed();
    }
    if (count == 0)
        positionTimer_->stop();
    else if (!positionTimer_->isActive())
        positionTimer_->start(positionSeconds, 0, true);
}

std::vector<RemoteAddress> WebRemoteController::addresses() const
{
    return reachableAddresses(interfaces_(), netRoot_);
}

std::string WebRemoteController::url(const RemoteAddress& address) const
{
    return "http://" + address.host + ":" + std::to_string(port_);
}

std::string WebRemoteController::signInText(const RemoteAddress& address) const
{
    return url(address) + "/#pin=" + pin_;
}

// --- Connections ---

WebRemoteController::Client* WebRemoteController::find(std::uint64_t id)
{
    const auto it = clients_.find(id);
    return it == clients_.end() ? nullptr : it->second.get();
}

void WebRemoteController::accept(QTcpSocket* socket)
{
    if (!socket)
        return;
    if (clients_.size() >= maxConnections) {
        // Idle or slow sockets must not lock phones out: the oldest that has not signed in
        // makes room. Signed-in clients are never evicted.
        const auto oldest = std::find_if(clients_.begin(), clients_.end(),
                                         [](const auto& item) { return !item.second->authed; });
        if (oldest == clients_.end()) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        closeClient(oldest->first);
    }
    auto client = std::make_unique<Client>();
    const std::uint64_t id = nextClient_++;
    client->id = id;
    client->socket = socket;
    // The listener stays the parent until the client goes; a restart deletes it then.
    socket->setParent(nullptr);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(receiveChunk);
    client->address = socket->peerAddress().toString().toStdString();
    if (client->address.empty())
        client->address = "?";
    client->deadline = timers_->makeTimer([this, id] {
        timers_->post(this, [this, id] {
            if (const Client* c = find(id); c && !c->authed)
                closeClient(id);
        });
    });
    client->deadline->start(signInSeconds, 0, false);
    connect(socket, &QTcpSocket::readyRead, this, [this, id] { receive(id); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { closeClient(id); }, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, [this, id] { closeClient(id); }, Qt::QueuedConnection);
    clients_[id] = std::move(client);
    receive(id);
}

void WebRemoteController::closeClient(std::uint64_t id)
{
    const auto it = clients_.find(id);
    if (it == clients_.end())
        return;
    const auto client = std::move(it->second);
    clients_.erase(it);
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
        Client* client = find(id);
        if (!client || !client->socket || client->socket->bytesAvailable() <= 0)
            return;
        const QByteArray chunk = client->socket->read(receiveChunk);
        if (chunk.isEmpty())
            return;
        if (client->closing)
            continue; // an answer is on its way; nothing more is read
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
    if (!parsed) {
        if (client.buffer.size() > maxHeadBytes)
            closeClient(id);
        return;
    }
    client.buffer.remove(0, static_cast<qsizetype>(parsed->consumed));
    const auto& request = parsed->value;
    const auto key = request.header("sec-websocket-key");
    if (request.isWebSocketUpgrade() && request.path.rfind("/ws", 0) == 0 && key) {
        if (!RemoteGate::originAllowed(request.header("origin"), request.header("host"), machineNames_)) {
            answer(client, WebSocketCodec::httpResponse("403 Forbidden", "text/plain", "Forbidden"));
            return;
        }
        client.isWebSocket = true;
        send(client, WebSocketCodec::upgradeResponse(*key));
        // Frames that came in the same packet as the request.
        processFrames(client);
        return;
    }
    const auto& path = request.path;
    if (request.method == "GET" && (path == "/" || path.rfind("/?", 0) == 0 || path == "/index.html"))
        answer(client, WebSocketCodec::httpResponse("200 OK", "text/html; charset=utf-8", webRemotePage()));
    else
        answer(client, WebSocketCodec::httpResponse("404 Not Found", "text/plain", "Not found"));
}

bool WebRemoteController::processFrames(Client& client)
{
    const std::uint64_t id = client.id;
    qsizetype consumed = 0;
    for (;;) {
        Client* c = find(id);
        if (!c || c->closing)
            return false;
        const auto parsed = WebSocketCodec::parseFrame(view(c->buffer, consumed));
        if (!parsed) {
            if (WebSocketCodec::isUnparseable(view(c->buffer, consumed)) || c->buffer.size() - consumed > maxFrameBytes) {
                closeClient(id);
                return false;
            }
            break;
        }
        consumed += static_cast<qsizetype>(parsed->consumed);
        const auto& frame = parsed->value;
        switch (frame.opcode) {
        case WebSocketCodec::Opcode::text:
            message(frame.payload, *c);
            break;
        case WebSocketCodec::Opcode::ping:
            if (c->authed)
                send(*c, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::pong, frame.payload));
            break;
        case WebSocketCodec::Opcode::close:
            answer(*c, WebSocketCodec::encodeFrame(WebSocketCodec::Opcode::close, {}));
            return false;
        case WebSocketCodec::Opcode::continuation:
        case WebSocketCodec::Opcode::binary:
        case WebSocketCodec::Opcode::pong:
            break;
        }
    }
    if (Client* c = find(id))
        c->buffer.remove(0, consumed);
    return true;
}

// Sends the last bytes of a connection and closes it once they are out.
void WebRemoteController::answer(Client& client, const QByteArray& bytes)
{
    send(client, bytes);
    client.closing = true;
    const bool wasAuthed = client.authed;
    client.authed = false;
    client.buffer.clear();
    if (client.socket)
        client.socket->disconnectFromHost();
    if (wasAuthed)
        updateCounts();
}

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
        timers_->post(this, [this, id] { closeClient(id); });
        if (wasAuthed)
            updateCounts();
    }
}

void WebRemoteController::sendAll(const QByteArray& frame)
{
    for (auto& [id, client] : clients_)
        if (client->authed)
            send(*client, frame);
}

} // namespace brevant
