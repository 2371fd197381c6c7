#pragma once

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
    QList<int> blackened;           // txtValue indexes whose text turns black
    std::optional<QString> address; // for txtSetID(0) and then txtStationID
    bool green = true;              // the lamp turns green
};

// The read request the block is taken to answer.
struct ReadSent {
    quint8 station = 0;
    quint8 function = 0;
    quint8 start = 0;
};

// Decodes a block under the kind of reply expected. A read reply is decoded only
// when it is whole and well formed for the request sent: enough bytes for its
// byte count, the station and function sent, and a right CRC. Its values land in
// the boxes of the registers they came from; the illuminance is scaled by the
// decimal point in decimalText (the text of txtValue(9)).
ReplyEffects decodeReply(qint16 pending, const QByteArray& block, const ReadSent& sent,
                         const QString& decimalText);
