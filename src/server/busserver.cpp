/*
 * Answers Modbus TCP requests from several clients over one shared bus. A connection passes from
 * accept() to admit(); read() then cuts its bytes into requests and handle() refuses each, answers
 * it from the cache or queues it on the bus, whose callback replies later. Replies and refusals
 * both leave through answer(), which also counts them. connections_ is the list of clients being
 * served: a socket missing from it must not be answered, and callbacks check it because a client
 * can go while its request is queued.
 */
#include "server/busserver.h"

#include "modbus/mbap.h"
#include "modbus/protocol.h"
#include "modbus/requests.h"
#include "text/agetext.h"

#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace {

using namespace modbus;

// Needs two bytes from at onwards; handle() has checked the PDU's length before it calls this.
quint16 word(const QByteArray& bytes, int at)
{
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar*>(bytes.constData() + at));
}

QString clientOf(const QTcpSocket* socket)
{
    return Endpoint{socket->peerAddress().toString(), socket->peerPort()}.text();
}

} // namespace

const char* BusServer::key(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Reply:
        return "reply";
    case Outcome::Cached:
        return "cached";
    case Outcome::Exception:
        return "exception";
    case Outcome::NoReply:
        return "no_reply";
    case Outcome::LineAway:
        return "line_away";
    case Outcome::Busy:
        return "busy";
    case Outcome::Refused:
        return "refused";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

namespace {

// Newcomers beyond the clients served that may wait for a place at once.
constexpr int MostWaitingForPlace = 4;

} // namespace

// The listener's bound lies above maxClients, or newcomers would never get as far as accept():
// with 8 clients it lets 12 connections in.
BusServer::BusServer(BusScheduler& bus, ServeSettings settings, QObject* parent)
    : QObject(parent), bus_(bus), s_(settings),
      listener_(settings.maxClients + MostWaitingForPlace, settings.idleMs)
{
    connect(&listener_, &QTcpServer::newConnection, this, &BusServer::accept);
    connect(&bus_, &BusScheduler::servedWaited, this, [this](double ms) { waited_.add(ms); });
    // What the watch reads, as the sensor sent it, for the cache.
    connect(&bus_, &BusScheduler::reading, this, [this](const Reading& r, double) {
        if (s_.cacheMs <= 0)
            return;
        Cached c;
        // Registers are stored in wire order, high byte first, so fromCache() can copy them out
        // unchanged: 0x1234 becomes 0x12, 0x34. A station has one entry, and a newer reading
        // replaces it even when it covers other registers.
        c.start = r.start;
        for (quint16 value : r.registers) {
            c.registers.append(char(value >> 8));
            c.registers.append(char(value & 0xFF));
        }
        c.at.start();
        cache_.insert(r.station, c);
    });
}

// The sockets are children of listener_, which is destroyed after connections_. Without this
// disconnect, a socket closing then would call drop() on a hash that is already gone.
BusServer::~BusServer()
{
    for (QTcpSocket* socket : connections_.keys())
        socket->disconnect(this);
}

// error is written only on failure and must not be null.
bool BusServer::listen(const Endpoint& address, QString* error)
{
    if (listener_.listen(address.address(), address.port))
        return true;
    *error = listener_.errorString();
    return false;
}

// A lower maxClients closes nobody; it only keeps newcomers out until enough clients have left.
void BusServer::setSettings(const ServeSettings& settings)
{
    s_ = settings;
    listener_.setBound(s_.maxClients + MostWaitingForPlace);
    if (s_.cacheMs <= 0)
        cache_.clear();
}

// Refusals, busy answers and cached replies count here as well as replies from the line.
qint64 BusServer::answered() const
{
    qint64 all = 0;
    for (const qint64 n : counts_)
        all += n;
    return all;
}

QList<JsonLine> BusServer::clientsDocument() const
{
    QList<JsonLine> list;
    // elapsed() is in milliseconds: 1500 gives 1.5 for connected_s, but a whole 1 for the text.
    for (auto it = connections_.cbegin(); it != connections_.cend(); ++it)
        list << JsonLine()
                    .add("address", clientOf(it.key()))
                    .add("requests", it->requests)
                    .addNumber("connected_s", double(it->since.elapsed()) / 1000)
                    .add("connected_text", durationText(it->since.elapsed() / 1000));
    return list;
}

void BusServer::accept()
{
    // One newConnection signal can stand for several sockets, so the queue is emptied.
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        if (connections_.size() < s_.maxClients) {
            admit(socket);
            continue;
        }
        // A client that closed and at once came back may be the one at its place: the
        // close is seen a moment later.
        waitingForPlace_ << socket;
        QTimer::singleShot(PlaceWaitMs, socket, [this, socket] {
            waitingForPlace_.removeAll(socket);
            socket->abort();
        });
    }
}

void BusServer::admit(QTcpSocket* socket)
{
    Connection& c = connections_[socket];
    c.since.start();
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { drop(socket); });
    // Bytes that came before readyRead was connected gave no signal here and would lie unread
    // until more arrived. read() may drop the client, so c must not be used after it.
    if (socket->bytesAvailable() > 0)
        read(socket);
}

void BusServer::drop(QTcpSocket* socket)
{
    // Removing the entry first makes a second call for the same socket do nothing.
    if (!connections_.remove(socket))
        return;
    socket->disconnect(this);
    socket->abort();
    // Deleted later because drop() can run inside one of the socket's own signals.
    socket->deleteLater();
    while (!waitingForPlace_.isEmpty() && connections_.size() < s_.maxClients) {
        // The pointer is null if the socket was deleted while it waited.
        const QPointer<QTcpSocket> next = waitingForPlace_.takeFirst();
        if (next && next->state() == QAbstractSocket::ConnectedState)
            admit(next);
    }
}

void BusServer::read(QTcpSocket* socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->buffer += socket->readAll();
    // TCP keeps no message borders. A five-byte PDU travels as 12 bytes, so 30 bytes arriving
    // together are two requests, and the last 6 stay in the buffer for the next read.
    for (;;) {
        const mbap::Decoded d = mbap::decode(it->buffer);
        if (d.status == mbap::Decoded::Incomplete)
            return;
        // Not Modbus: the client goes, the others do not notice.
        if (d.status == mbap::Decoded::Malformed) {
            drop(socket);
            return;
        }
        it->buffer.remove(0, d.length);
        ++it->requests;
        // Told before handle(), so the listener's deadline for receiving a request does not run
        // while the bus is awaited.
        listener_.requestCame(socket);
        handle(socket, d.adu.transaction, d.adu.unit, d.adu.pdu);
        // handle() may have dropped the client, which leaves the iterator invalid; this is checked
        // before the loop uses it again.
        if (!connections_.contains(socket))
            return;
    }
}

// pdu must hold at least its function byte. The checks run from length to station, function and
// write permission, so what is refused never reaches the cache or the bus.
void BusServer::handle(QTcpSocket* socket, quint16 transaction, quint8 unit, const QByteArray& pdu)
{
    const quint8 function = quint8(pdu[0]);
    const bool known = function == ReadHoldingRegisters || function == WriteSingleRegister;
    if (known && pdu.size() != 5) {
        drop(socket); // a request of these functions is five bytes
        return;
    }
    // A broadcast has no answer to give back, and would reach every sensor.
    if (unit == 0) {
        refuse(socket, transaction, unit, function, GatewayPathUnavailable, Outcome::Refused);
        return;
    }
    if (!known) {
        refuse(socket, transaction, unit, function, IllegalFunction, Outcome::Refused);
        return;
    }
    const quint16 address = word(pdu, 1);
    // For a read this is the number of registers, for a write the value to store.
    const quint16 value = word(pdu, 3);
    const QString client = clientOf(socket);
    if (function == WriteSingleRegister &&
        (!writeAllowed(address) || s_.ownedStations.contains(unit))) {
        refuse(socket, transaction, unit, function, IllegalFunction, Outcome::Refused);
        emit wrote(client, unit, address, value, QStringLiteral("refused"));
        return;
    }
    if (function == ReadHoldingRegisters)
        if (const auto cached = fromCache(unit, address, value)) {
            answer(socket, transaction, unit, *cached, Outcome::Cached);
            return;
        }
    const Frame frame{unit,           function,       quint8(pdu[1]),
                      quint8(pdu[2]), quint8(pdu[3]), quint8(pdu[4])};
    // The reply can come after the socket is deleted, so the callback holds a pointer that turns
    // null. The other values are captured by copy, as this call will have returned by then.
    const QPointer<QTcpSocket> asker(socket);
    const bool queued = bus_.serve(frame, [=, this](const ModbusMaster::Outcome& o) {
        QString how;
        if (o.kind == ModbusMaster::Outcome::Reply)
            how = QStringLiteral("written");
        else if (o.kind == ModbusMaster::Outcome::Exception)
            how = QStringLiteral("exception %1").arg(o.exceptionCode);
        else
            how = QStringLiteral("no reply");
        // Done whatever the outcome: a station that gave no reply may still have carried out the
        // write. The signal also goes out when the client has left.
        if (function == WriteSingleRegister) {
            cache_.remove(unit); // what the watch read before may no longer hold
            emit wrote(client, unit, address, value, how);
        }
        // Both tests are needed: a dropped socket is out of connections_ at once but exists until
        // its deferred deletion.
        if (!asker || !connections_.contains(asker))
            return; // the client went while its request was on the line
        switch (o.kind) {
        case ModbusMaster::Outcome::Reply:
            answer(asker, transaction, unit, mbap::pduOf(o.frame), Outcome::Reply);
            break;
        case ModbusMaster::Outcome::Exception:
            refuse(asker, transaction, unit, function, o.exceptionCode, Outcome::Exception);
            break;
        case ModbusMaster::Outcome::Failed:
            refuse(asker, transaction, unit, function, GatewayPathUnavailable, Outcome::LineAway);
            break;
        default:
            refuse(asker, transaction, unit, function, GatewayTargetFailed, Outcome::NoReply);
            break;
        }
    });
    if (!queued)
        refuse(socket, transaction, unit, function, ServerDeviceBusy, Outcome::Busy);
}

// Registers outside the parameter range and the address register are refused under every setting.
bool BusServer::writeAllowed(quint16 reg) const
{
    if (reg >= FirstParameterWrite && reg <= LastParameterWrite)
        return s_.writes != ServedWrites::None;
    return reg == AddressWrite && s_.writes == ServedWrites::All;
}

// The whole range must lie within the cached one. With 10 registers cached from 0, start 2 and
// count 3 copies 6 bytes from offset 4; start 8 and count 3 would end at 11, so the request goes
// to the bus.
std::optional<QByteArray> BusServer::fromCache(quint8 unit, int start, int count) const
{
    const auto it = cache_.constFind(unit);
    if (s_.cacheMs <= 0 || it == cache_.cend() || it->at.hasExpired(s_.cacheMs) || count < 1 ||
        start < it->start || start + count > it->start + it->registers.size() / 2)
        return std::nullopt;
    QByteArray pdu;
    pdu.append(char(ReadHoldingRegisters));
    pdu.append(char(2 * count));
    pdu.append(it->registers.sliced(2 * (start - it->start), 2 * count));
    return pdu;
}

void BusServer::answer(QTcpSocket* socket, quint16 transaction, quint8 unit, const QByteArray& pdu,
                       Outcome outcome)
{
    socket->write(mbap::encode({transaction, unit, pdu}));
    ++counts_[outcome];
}

void BusServer::refuse(QTcpSocket* socket, quint16 transaction, quint8 unit, quint8 function,
                       quint8 code, Outcome outcome)
{
    QByteArray pdu;
    // The exception bit marks the function code as failed: 0x03 goes back as 0x83, followed by the
    // code.
    pdu.append(char(function | ExceptionBit));
    pdu.append(char(code));
    answer(socket, transaction, unit, pdu, outcome);
}
