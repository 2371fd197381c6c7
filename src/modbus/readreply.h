#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// The read request a block is taken to answer.
struct ReadSent {
    quint8 station = 0;
    quint8 function = 0;
    quint8 start = 0;
};

// How a block taken as a read reply checked out against the request sent.
enum class ReadVerdict { Decoded, TooShort, WrongStation, WrongFunction, BadCrc };

// Whether a block is a whole, well-formed reply to the read request sent: enough
// bytes for its byte count, the station and function sent, and a right CRC.
ReadVerdict checkReadReply(const QByteArray& block, const ReadSent& sent);

// Register j of a read reply (big-endian, after the byte count); the block must hold it.
quint16 replyRegister(const QByteArray& block, int j);

// The registers of a read reply that checks out, in order; nothing for any other
// block. Every reader of a reply's registers reads them here.
std::optional<QList<quint16>> replyRegisters(const QByteArray& block, const ReadSent& sent);

// The value of a reply to a read of one register (oneRegisterRead) that checks out.
std::optional<quint16> oneRegisterValue(const QByteArray& block, int station, int reg);

// How the bytes that came back for a request end, one classification for the
// window's link figures, the command line and the bus: nothing came, a whole reply
// from the station and function asked, a well-formed exception from them, or bytes
// rejected for a bad CRC, for another station or function, or for ending too soon.
enum class ReplyClass { NoReply, Reply, Exception, BadCrc, Foreign, TooShort };

// What each class is called, the one name of it wherever it is shown: in the window
// ("校验错", "站号或功能码不符") and on the command line ("bad CRC", "other station or
// function").
QString windowText(ReplyClass how);
QString englishText(ReplyClass how);
// Its key where a program reads it (metrics, JSON): "bad_crc", "other_station_or_function".
const char* replyClassKey(ReplyClass how);

// How many requests ended each way.
struct ReplyCounts {
    qint64 replies = 0;
    qint64 noReply = 0;
    qint64 badCrc = 0;
    qint64 foreign = 0;
    qint64 tooShort = 0;
    qint64 exception = 0;

    void add(ReplyClass how);
    qint64 rejected() const { return badCrc + foreign + tooShort + exception; }
    ReplyCounts& operator+=(const ReplyCounts& other);
};

// The class of bytes received for a request of function to station: whole with the
// length its own bytes announce (modbus::announcedLength), an 8-byte echo for a function
// whose length they cannot tell.
ReplyClass classifyReply(const QByteArray& bytes, quint8 station, quint8 function);
