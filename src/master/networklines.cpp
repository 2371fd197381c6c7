/*
 * Carries RTU frames over a network in three ways: a plain TCP stream, Qt's Modbus TCP client, and
 * a listener that a far modem dials in to. An opening that has to wait does so in a nested event
 * loop, so the thread's other events are still handled before open() returns. After that, signals
 * drive everything: write() passes a frame on, written() says it has gone, received() brings bytes
 * back and lost() tells of an end that close() did not ask for. To keep a wanted close quiet, the
 * two dialling lines set closing_ first, while the listener takes its handlers off the socket.
 */
#include "master/networklines.h"

#include "modbus/mbap.h"
#include "modbus/protocol.h"

#include <QEventLoop>
#include <QModbusReply>
#include <QTimer>

namespace {

// How long a connection may take to be made.
constexpr int ConnectMs = 5000;
// Qt's client gives up on a reply later than the master does, so that a late one still
// reaches the master and is counted so.
constexpr int GatewayReplyMs = 10'000;
// A DTU that dials in says who it is at once, or is not listened to.
constexpr int RegistrationMs = 10'000;

// Runs the event loop until done says so or ms have passed; whether it did.
template <typename Done>
bool waitFor(Done done, int ms)
{
    // A condition that already holds returns here, without entering the loop.
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    // The loop is the timer's context, so a deadline not yet reached dies with it on return.
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // The condition is polled, so it need not have a signal of its own; the price is a delay of
    // about 5 ms.
    poll.start(5);
    loop.exec();
    // Asked once more, so that a condition met just as the time ran out still counts.
    return done();
}

} // namespace

TcpStreamLine::TcpStreamLine(QString host, quint16 port, bool echoes, QObject* parent)
    : Line(parent), host_(std::move(host)), port_(port), echoes_(echoes)
{
    // Frames are short, and would otherwise be held back to be merged with later ones.
    socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { emit received(socket_.readAll()); });
    connect(&socket_, &QTcpSocket::bytesWritten, this, [this] {
        // One frame may leave in several parts; it counts as written once nothing is left in the
        // buffer.
        if (socket_.bytesToWrite() == 0)
            emit written();
    });
    connect(&socket_, &QTcpSocket::disconnected, this, [this] {
        // The abort() in close() raises this signal too, and must not pass for a loss.
        if (closing_)
            return;
        errorText_ = socket_.errorString();
        emit lost(errorText_);
    });
}

// The baud rate is ignored, as the far serial server sets its own.
PortError TcpStreamLine::open(int)
{
    close();
    // Reset after close(), which sets it; otherwise a later loss would go unreported.
    closing_ = false;
    socket_.connectToHost(host_, port_);
    // A refused connection falls back to unconnected and ends the wait early, so true means
    // settled, not connected, and the state is asked again below.
    const bool connected = waitFor(
        [this] {
            return socket_.state() == QAbstractSocket::ConnectedState ||
                   socket_.state() == QAbstractSocket::UnconnectedState;
        },
        ConnectMs);
    if (connected && socket_.state() == QAbstractSocket::ConnectedState) {
        errorText_.clear();
        return PortError::None;
    }
    // With no socket error to quote, the time ran out, and the text says so: 5000 / 1000 gives 5
    // s.
    errorText_ = socket_.state() == QAbstractSocket::ConnectedState || socket_.error() ==
                                                                           QAbstractSocket::UnknownSocketError
                     ? QStringLiteral("no connection within %1 s").arg(ConnectMs / 1000)
                     : socket_.errorString();
    close();
    return PortError::Other;
}

void TcpStreamLine::close()
{
    closing_ = true;
    socket_.abort();
}

bool TcpStreamLine::isOpen() const
{
    return socket_.state() == QAbstractSocket::ConnectedState;
}

void TcpStreamLine::write(const QByteArray& frame)
{
    // Without a connection the frame is dropped, and no written() follows.
    if (isOpen())
        socket_.write(frame);
}

void TcpStreamLine::discardInput()
{
    socket_.readAll();
}

ModbusTcpLine::ModbusTcpLine(QString host, quint16 port, QObject* parent)
    : Line(parent), host_(std::move(host)), port_(port)
{
    client_.setTimeout(GatewayReplyMs);
    // The client must not repeat a request by itself: the master sends the retries and reports
    // every frame.
    client_.setNumberOfRetries(0);
    connect(&client_, &QModbusDevice::stateChanged, this, [this](QModbusDevice::State state) {
        if (state != QModbusDevice::UnconnectedState || closing_)
            return;
        errorText_ = client_.errorString().isEmpty() ? QStringLiteral("the gateway closed the connection")
                                                     : client_.errorString();
        emit lost(errorText_);
    });
}

PortError ModbusTcpLine::open(int)
{
    close();
    closing_ = false;
    client_.setConnectionParameter(QModbusDevice::NetworkAddressParameter, host_);
    client_.setConnectionParameter(QModbusDevice::NetworkPortParameter, port_);
    // The wait is skipped when the client cannot even start; after it, the state tells a
    // connection made from one refused.
    if (client_.connectDevice() &&
        waitFor(
            [this] {
                return client_.state() == QModbusDevice::ConnectedState ||
                       client_.state() == QModbusDevice::UnconnectedState;
            },
            ConnectMs) &&
        client_.state() == QModbusDevice::ConnectedState) {
        errorText_.clear();
        return PortError::None;
    }
    errorText_ = client_.errorString().isEmpty()
                     ? QStringLiteral("no connection within %1 s").arg(ConnectMs / 1000)
                     : client_.errorString();
    close();
    return PortError::Other;
}

void ModbusTcpLine::close()
{
    closing_ = true;
    if (client_.state() != QModbusDevice::UnconnectedState)
        client_.disconnectDevice();
}

bool ModbusTcpLine::isOpen() const
{
    return client_.state() == QModbusDevice::ConnectedState;
}

// Takes the RTU frame apart for the client, which adds its own header. Of the 8 bytes 01 03 00 00
// 00 01 84 0A, unit 1 and function 3 go separately, sliced(2, 4) gives the data 00 00 00 01, and
// the CRC is left out. Under 4 bytes there is no room for station, function and CRC, and the slice
// length would be negative.
void ModbusTcpLine::write(const QByteArray& frame)
{
    if (!isOpen() || frame.size() < 4)
        return;
    const quint8 unit = quint8(frame[0]);
    const quint8 function = quint8(frame[1]);
    const QModbusRequest request(QModbusPdu::FunctionCode(function), frame.sliced(2, frame.size() - 4));
    QModbusReply* reply = client_.sendRawRequest(request, unit);
    // Said even when the client returned no reply object; the master then waits as it would for a
    // silent station.
    emit written();
    if (!reply)
        return;
    // Runs once for each reply object, which is ours to delete; deleteLater() is used because this
    // may run inside its finished signal. An exception is passed on as an answer: for function
    // 0x03 the frame carries 0x83.
    auto answer = [this, reply, unit, function] {
        reply->deleteLater();
        const bool exception = reply->error() == QModbusDevice::ProtocolError;
        if (reply->error() != QModbusDevice::NoError && !exception)
            return; // no answer: the master's own timeout says so
        // The RTU frame the station would have sent: the unit is its station, and the
        // function code the request's, as Qt 6.4 keeps an exception's sign-extended.
        const QByteArray pdu =
            char(function | (exception ? modbus::ExceptionBit : 0)) + reply->rawResult().data();
        emit received(mbap::rtuFrameOf(unit, pdu));
    };
    // A reply may be finished before it is returned, and its signal would then be missed.
    if (reply->isFinished())
        answer();
    else
        connect(reply, &QModbusReply::finished, this, answer);
}

ListenLine::ListenLine(QHostAddress address, quint16 port, QByteArray registration,
                       QByteArray heartbeat, QObject* parent)
    : Line(parent), address_(std::move(address)), port_(port), registration_(std::move(registration)),
      heartbeat_(std::move(heartbeat))
{
    connect(&server_, &QTcpServer::newConnection, this, &ListenLine::accept);
}

PortError ListenLine::open(int)
{
    const bool first = !server_.isListening();
    if (first && !server_.listen(address_, port_)) {
        errorText_ = server_.errorString();
        return PortError::Other;
    }
    // Only the opening that starts the listener waits, up to 30 s. Later ones find it listening
    // and say at once whether a DTU is there.
    if (first)
        waitFor([this] { return isOpen(); }, FirstWaitMs);
    if (isOpen()) {
        errorText_.clear();
        return PortError::None;
    }
    errorText_ = QStringLiteral("no DTU has dialled in to %1:%2").arg(address_.toString()).arg(port_);
    return PortError::Other;
}

void ListenLine::close()
{
    // The listener stays: a DTU dials in again when it will.
    if (peer_) {
        // The handlers go first, so that abort() emits no lost(). The deletion is deferred, and
        // peer_ becomes null once it has happened.
        peer_->disconnect(this);
        peer_->abort();
        peer_->deleteLater();
    }
}

bool ListenLine::isOpen() const
{
    // The socket outlives its connection until the deferred deletion, so the pointer alone proves
    // nothing.
    return peer_ && peer_->state() == QAbstractSocket::ConnectedState;
}

void ListenLine::write(const QByteArray& frame)
{
    if (isOpen())
        peer_->write(frame);
}

void ListenLine::discardInput()
{
    if (peer_)
        peer_->readAll();
}

void ListenLine::accept()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (registration_.isEmpty()) {
            take(socket);
            continue;
        }
        // The registration first: until it has come whole, nothing else is read.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            // Too few bytes are left in the socket: a registration of 8 bytes that comes as 5 and
            // 3 is read at the second signal.
            if (socket->bytesAvailable() < registration_.size())
                return;
            // This handler is removed before take() connects its own, or both would read the
            // stream.
            socket->disconnect(this);
            // Exactly the registration is read; what follows it stays in the socket for take().
            if (socket->read(registration_.size()) != registration_) {
                drop(socket);
                return;
            }
            take(socket);
        });
        // The receiver is the socket itself, so this survives disconnect(this), and a caller that
        // hangs up before registering is still deleted.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context, the timer is dropped if the socket is deleted first. After
        // 10 s, a connection that is not the current line is closed.
        QTimer::singleShot(RegistrationMs, socket, [this, socket] {
            if (socket != peer_)
                drop(socket);
        });
    }
}

void ListenLine::take(QTcpSocket* socket)
{
    // The same DTU again, its old connection dead or not: the new one is the line.
    if (peer_) {
        // Cut off before the abort, so that a replaced connection is not reported as lost.
        peer_->disconnect(this);
        peer_->abort();
        peer_->deleteLater();
    }
    peer_ = socket;
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
        if (socket == peer_)
            emit received(socket->readAll());
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
        if (socket == peer_ && socket->bytesToWrite() == 0)
            emit written();
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Deleted whether or not it is still the line; lost() is for the current one alone.
        socket->deleteLater();
        if (socket != peer_)
            return;
        errorText_ = QStringLiteral("the DTU hung up");
        emit lost(errorText_);
    });
    // Bytes that came along with the registration, or before these handlers were connected, may
    // raise no further signal, so they are passed on now.
    if (socket->bytesAvailable() > 0)
        emit received(socket->readAll());
    emit ready();
}

// Handlers are removed first, so that closing a refused connection sets none of them off.
void ListenLine::drop(QTcpSocket* socket)
{
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}
