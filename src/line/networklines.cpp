/*
 * Carries RTU frames over the network in three ways: a raw TCP stream, Modbus TCP requests, and a
 * listener that devices dial in to. The two that dial out share a pattern: open() starts the
 * connection and returns Pending, socket or client signals finish it, and giveUp() ends a failed
 * or late attempt. The listener keeps at most one peer beside a list of waiting newcomers, and
 * admit() decides when one of them takes the line. Signals caused by a line's own closing are kept
 * from its user, so much here depends on the order of steps.
 */
#include "line/networklines.h"

#include "modbus/mbap.h"
#include "modbus/protocol.h"

#include <QModbusReply>

namespace {

// Qt's client gives up on a reply later than the master does, so that a late one still
// reaches the master and is counted so.
constexpr int GatewayReplyMs = 10'000;

// A line over the network: the far line's rate is set on its server, and the network adds
// its latency, and a gateway its own wait, to each exchange.
LineTraits networkTraits(bool stream, int gatewayWaitMs, QByteArray heartbeat, bool echoes,
                         bool waitsForPeer)
{
    LineTraits t;
    t.stream = stream;
    // A stream gets 100 ms; a gateway gets 100 + 1000 = 1100 ms, so that its own report of a
    // silent station can arrive before the master's timeout.
    t.latencyMs = NetworkLatencyMs + gatewayWaitMs;
    t.heartbeat = std::move(heartbeat);
    t.setsBaud = false;
    t.echoes = echoes;
    t.waitsForPeer = waitsForPeer;
    return t;
}

QString noConnectionText()
{
    return QStringLiteral("no connection within %1 s").arg(ConnectMs / 1000);
}

} // namespace

TcpStreamLine::TcpStreamLine(Endpoint server, bool echoes, QObject* parent)
    : Line(networkTraits(true, 0, {}, echoes, false), parent), server_(std::move(server))
{
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(&connecting_, &Connecting::timedOut, this, [this] { giveUp(noConnectionText()); });
    connect(&socket_, &QTcpSocket::connected, this, [this] {
        connecting_.end();
        clearError();
        emit opened();
    });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this] {
        // An error raised inside open() is left to open()'s return value, and one on a made
        // connection to the disconnected handler: each failure is told once.
        if (!connecting_.inOpen() && connecting_.active() &&
            socket_.state() != QAbstractSocket::ConnectedState)
            giveUp(socket_.errorString());
    });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { emit received(socket_.readAll()); });
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
        // A frame may leave in several pieces; only the one that empties the buffer counts as
        // written.
        if (socket_.bytesToWrite() == 0)
            emit written();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // Neither our own closing nor a failed attempt is a loss: the first is silent, the second
        // ends in openFailed().
        if (connecting_.closing() || connecting_.active())
            return;
        errorText_ = socket_.errorString();
        emit lost(errorText_);
    });
}

// A socket that closes as it is destroyed says so to no one: this is going too.
TcpStreamLine::~TcpStreamLine()
{
    socket_.disconnect(this);
}

Line::Opening TcpStreamLine::open(int)
{
    close();
    clearError();
    connecting_.begin([this] {
        socket_.connectToHost(server_.host, server_.port);
        return true;
    });
    // connectToHost() works in the background, so a socket that is already unconnected again has
    // failed at once.
    if (socket_.state() == QAbstractSocket::UnconnectedState) {
        connecting_.end();
        return failed(PortError::Other, socket_.errorString());
    }
    return Opening::Pending;
}

void TcpStreamLine::giveUp(const QString& why)
{
    // The line is closed and the error stored before the signal, so a slot can read error() or
    // call open() again.
    close();
    failed(PortError::Other, why);
    emit openFailed();
}

void TcpStreamLine::close()
{
    connecting_.close();
    socket_.abort();
}

bool TcpStreamLine::isOpen() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void TcpStreamLine::write(const QByteArray& frame)
{
    // While the connection is being made the socket keeps what is written for it.
    if (socket_.state() != QAbstractSocket::UnconnectedState && !connecting_.closing())
        socket_.write(frame);
}

void TcpStreamLine::discardInput()
{
    socket_.readAll();
}

ModbusTcpLine::ModbusTcpLine(Endpoint gateway, QObject* parent)
    : Line(networkTraits(false, GatewaySerialTimeoutMs, {}, false, false), parent),
      gateway_(std::move(gateway))
{
    client_.setTimeout(GatewayReplyMs);
    // Otherwise Qt's client would repeat an unanswered request by itself, and the bus would see
    // frames the master never wrote.
    client_.setNumberOfRetries(0);
    connect(&connecting_, &Connecting::timedOut, this, [this] { giveUp(noConnectionText()); });
    connect(&client_, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        // open() reads the client's state itself when connectDevice() returns, and answers with it
        // instead of a signal.
        if (connecting_.inOpen())
            return;
        if (state == QModbusDevice::ConnectedState && connecting_.active()) {
            connecting_.end();
            clearError();
            emit opened();
            // The list is emptied before the first send, so a slot that runs during the loop
            // cannot change what is being walked. It is read after opened(): if a slot closed the
            // line, close() has cleared it and nothing goes out.
            for (const QByteArray& frame : std::exchange(held_, {}))
                send(frame);
            return;
        }
        if (state != QModbusDevice::UnconnectedState || connecting_.closing())
            return;
        const QString why = client_.errorString().isEmpty()
                                ? QStringLiteral("the gateway closed the connection")
                                : client_.errorString();
        if (connecting_.active()) {
            giveUp(why);
            return;
        }
        errorText_ = why;
        emit lost(errorText_);
    });
}

ModbusTcpLine::~ModbusTcpLine()
{
    client_.disconnect(this);
}

Line::Opening ModbusTcpLine::open(int)
{
    close();
    clearError();
    client_.setConnectionParameter(QModbusDevice::NetworkAddressParameter, gateway_.host);
    client_.setConnectionParameter(QModbusDevice::NetworkPortParameter, gateway_.port);
    // Qt's client says its state as it goes.
    const bool started = connecting_.begin([this] { return client_.connectDevice(); });
    if (!started || client_.state() == QModbusDevice::UnconnectedState) {
        connecting_.end();
        return failed(PortError::Other, client_.errorString());
    }
    if (client_.state() == QModbusDevice::ConnectedState) {
        connecting_.end();
        return Opening::Open;
    }
    return Opening::Pending;
}

void ModbusTcpLine::giveUp(const QString& why)
{
    close();
    failed(PortError::Other, why);
    emit openFailed();
}

void ModbusTcpLine::close()
{
    // The state handler asks connecting_ whether a change is our own doing, so connecting_ is told
    // before the client disconnects.
    connecting_.close();
    held_.clear();
    if (client_.state() != QModbusDevice::UnconnectedState)
        client_.disconnectDevice();
}

bool ModbusTcpLine::isOpen() const
{
    return client_.state() == QModbusDevice::ConnectedState;
}

void ModbusTcpLine::write(const QByteArray& frame)
{
    // Four bytes are the least an RTU frame can have: station, function and two of CRC. A shorter
    // one is dropped without written(), and send() can index the first two bytes.
    if (connecting_.active() && frame.size() >= 4)
        held_ << frame;
    else if (isOpen() && frame.size() >= 4)
        send(frame);
}

void ModbusTcpLine::send(const QByteArray& frame)
{
    const quint8 unit = quint8(frame[0]);
    const quint8 function = quint8(frame[1]);
    // The request takes the function code apart from its data, hence sliced(1): a frame 01 03 00
    // 00 00 02 plus CRC goes to unit 1 as function 3 with data 00 00 00 02.
    const QModbusRequest request(QModbusPdu::FunctionCode(function), mbap::pduOf(frame).sliced(1));
    QModbusReply* reply = client_.sendRawRequest(request, unit);
    // Said even when the client took no request: the master then hears nothing back and runs into
    // its timeout, as with a silent station.
    emit written();
    if (!reply)
        return;
    auto answer = [this, reply, unit, function] {
        reply->deleteLater();
        // A Modbus exception is an answer from the station and is passed on; function 3 refused
        // with code 2 becomes the PDU 83 02.
        const bool exception = reply->error() == QModbusDevice::ProtocolError;
        if (reply->error() != QModbusDevice::NoError && !exception)
            return; // no answer: the master's own timeout says so
        // The RTU frame the station would have sent: the unit is its station, and the
        // function code the request's, as Qt 6.4 keeps an exception's sign-extended.
        const QByteArray pdu =
            char(function | (exception ? modbus::ExceptionBit : 0)) + reply->rawResult().data();
        emit received(mbap::rtuFrameOf(unit, pdu));
    };
    // The reply may have finished before this point, and its signal would then never reach a
    // handler connected now.
    if (reply->isFinished())
        answer();
    else
        connect(reply, &QModbusReply::finished, this, answer);
}

ListenLine::ListenLine(Endpoint at, QByteArray registration, QByteArray heartbeat, bool echoes,
                       QObject* parent)
    : Line(networkTraits(true, 0, std::move(heartbeat), echoes, true), parent), at_(std::move(at)),
      registration_(std::move(registration))
{
    connect(&server_, &QTcpServer::newConnection, this, &ListenLine::accept);
}

ListenLine::~ListenLine()
{
    // Accepted sockets are children of server_, which is destroyed after waiting_ and peer_.
    // Without this, a socket closing at that moment would call handlers that use those two.
    for (QTcpSocket* socket : server_.findChildren<QTcpSocket*>())
        socket->disconnect(this);
}

Line::Opening ListenLine::open(int)
{
    // The listener outlives close(), so opening again reuses it, and gives Open at once if a peer
    // is already there.
    if (!server_.isListening() && !server_.listen(at_.address(), at_.port))
        return failed(PortError::Other, server_.errorString());
    clearError();
    unansweredWrites_ = 0;
    return isOpen() ? Opening::Open : Opening::Pending;
}

void ListenLine::close()
{
    // The listener stays: a DTU dials in again when it will.
    if (QTcpSocket* old = peer_.data()) {
        // Forgotten and disconnected before abort(), whose disconnected signal would otherwise be
        // told as lost(). The deletion is deferred because close() can run inside one of the
        // socket's own signals.
        peer_.clear();
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
}

bool ListenLine::isOpen() const
{
    return peer_ && peer_->state() == QAbstractSocket::ConnectedState;
}

bool ListenLine::peerAnswers() const
{
    return unansweredWrites_ < StoppedAnsweringWrites;
}

void ListenLine::write(const QByteArray& frame)
{
    if (!isOpen())
        return;
    // Counted until bytes come back, which sets it to 0. After two unanswered writes the peer
    // still holds the line; the third makes the count 3, and admit() may then give the line to a
    // newcomer that has spoken.
    ++unansweredWrites_;
    peer_->write(frame);
    if (!peerAnswers())
        admit();
}

void ListenLine::discardInput()
{
    if (peer_)
        peer_->readAll();
}

void ListenLine::accept()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Four wait at a time, and a fifth is cut off before any handler is attached to it.
        if (waiting_.size() >= MostWaiting) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        waiting_.append({socket, false});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { heard(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
        // The socket is the timer's context, so a deleted socket cancels it. An admitted one keeps
        // its timer, hence the check against peer_.
        QTimer::singleShot(RegistrationMs, socket, [this, socket] {
            if (socket != peer_)
                drop(socket);
        });
    }
    admit();
}

void ListenLine::heard(QTcpSocket* socket)
{
    const auto n = std::find_if(waiting_.begin(), waiting_.end(),
                                [socket](const Newcomer& w) { return w.socket == socket; });
    if (n == waiting_.end())
        return;
    if (registration_.isEmpty()) {
        // The bytes stay unread in the socket, for admitAsPeer() to pass on.
        n->spoke = true;
        admit();
        return;
    }
    // The registration first: until it has come whole, nothing else is read.
    if (socket->bytesAvailable() < registration_.size())
        return;
    // Exactly the registration is consumed; bytes behind it stay buffered and are passed on as
    // line data.
    if (socket->read(registration_.size()) != registration_) {
        drop(socket);
        return;
    }
    admitAsPeer(socket);
}

// Safe to call at any change, since it does nothing unless the line is free or its peer has
// stopped answering. With a registration set it does nothing at all: heard() alone admits then.
void ListenLine::admit()
{
    if (!registration_.isEmpty() || waiting_.isEmpty())
        return;
    if (!isOpen()) {
        admitAsPeer(waiting_.first().socket);
        return;
    }
    if (peerAnswers())
        return;
    for (const Newcomer& n : std::as_const(waiting_))
        if (n.spoke) {
            // admitAsPeer() removes the entry from waiting_, so the loop must not go on after it.
            admitAsPeer(n.socket);
            return;
        }
}

void ListenLine::admitAsPeer(QTcpSocket* socket)
{
    waiting_.removeIf([socket](const Newcomer& w) { return w.socket == socket; });
    // Takes off the newcomer's handlers; left on, heard() and drop() would still run for the peer.
    socket->disconnect(this);
    // Read before close(), which clears peer_. When one peer replaces another, neither lost() nor
    // opened() is said: to the user the line stayed open.
    const bool wasOpen = isOpen();
    close();
    peer_ = socket;
    unansweredWrites_ = 0;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket != peer_)
            return;
        unansweredWrites_ = 0;
        emit received(socket->readAll());
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket == peer_ && socket->bytesToWrite() == 0)
            emit written();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        socket->deleteLater();
        if (socket != peer_)
            return;
        // Cleared before lost(), so that isOpen() is false in its slots; admit() comes last, so
        // that lost() precedes the opened() of the next peer.
        peer_.clear();
        errorText_ = QStringLiteral("the DTU hung up");
        emit lost(errorText_);
        admit();
    });
    // These bytes came before the handler above was connected and would otherwise lie there until
    // more arrived.
    if (socket->bytesAvailable() > 0)
        emit received(socket->readAll());
    if (!wasOpen)
        emit opened();
}

void ListenLine::drop(QTcpSocket* socket)
{
    waiting_.removeIf([socket](const Newcomer& w) { return w.socket == socket; });
    // abort() emits disconnected, which is tied to this very method; cutting the tie first keeps
    // it from running twice.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
