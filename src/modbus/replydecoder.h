#pragma once

#include "modbus/pendingkind.h"
#include "modbus/readreply.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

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

// Decodes a block under the kind of reply expected. A read reply is decoded only
// when it is whole and well formed for the request sent (checkReadReply). Its
// values land in the boxes of the registers they came from; the illuminance is
// scaled by the decimal point in decimalText (the text of txtValue(9)), and left
// as it is shown when that text is no point from 0 to 4.
ReplyEffects decodeReply(PendingKind pending, const QByteArray& block, const ReadSent& sent,
                         const QString& decimalText);
