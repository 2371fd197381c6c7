#pragma once

#include "modbus/pendingkind.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// How a block taken as a read reply checked out against the request sent.
enum class ReadVerdict { Decoded, TooShort, WrongStation, WrongFunction, BadCrc };

// What a received block changes in the window, worked out without touching it.
struct ReplyEffects {
    struct BoxWrite {
        int box; // txtValue index, 0..9
        QString text;
    };
    QList<BoxWrite> values;
    QList<quint16> registers;                   // the values of a decoded read reply, in order
    QList<int> blackened;                       // txtValue indexes whose text turns black
    std::optional<QString> address;             // for txtSetID(0) and then txtStationID
    bool green = true;                          // the lamp turns green
    ReadVerdict verdict = ReadVerdict::Decoded; // of a block taken as a read reply
};

// The read request the block is taken to answer.
struct ReadSent {
    quint8 station = 0;
    quint8 function = 0;
    quint8 start = 0;
};

// Whether a block is a whole, well-formed reply to the read request sent.
ReadVerdict checkReadReply(const QByteArray& block, const ReadSent& sent);

// Register j of a read reply's data, high byte first; the block holds it.
quint16 replyRegister(const QByteArray& block, int j);

// Decodes a block under the kind of reply expected. A read reply is decoded only
// when it is whole and well formed for the request sent: enough bytes for its
// byte count, the station and function sent, and a right CRC. Its values land in
// the boxes of the registers they came from; the illuminance is scaled by the
// decimal point in decimalText (the text of txtValue(9)).
ReplyEffects decodeReply(PendingKind pending, const QByteArray& block, const ReadSent& sent,
                         const QString& decimalText);

// The illuminance register as the decimal point (the text of txtValue(9), 0..4) places
// it: 123 with point 1 is "12.3". Nothing for any other point.
std::optional<QString> scaledIlluminance(int value, QStringView decimalText);
