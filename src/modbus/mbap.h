#pragma once

#include <QByteArray>
#include <optional>

// Modbus TCP's framing: each PDU behind a 7-byte MBAP header (transaction id, protocol 0,
// the length of what follows, unit id), for the watch's server and every client that
// speaks to it, and the one mapping between an RTU frame and a PDU (the station is the
// unit; the PDU is the frame without its station and CRC).
namespace mbap {

inline constexpr int HeaderBytes = 7;
inline constexpr int MostPduBytes = 253; // Modbus's own bound

struct Adu {
    quint16 transaction = 0;
    quint8 unit = 0;
    QByteArray pdu;
};

QByteArray encode(const Adu& adu);

// What the front of a stream of bytes holds.
struct Decoded {
    enum Status {
        Incomplete, // more must come
        Malformed,  // not Modbus TCP: another protocol, or a length it cannot have
        Whole,
    };
    Status status = Incomplete;
    Adu adu;
    qsizetype length = 0; // of the whole ADU, header included
};
Decoded decode(const QByteArray& bytes);

// The PDU of a whole RTU frame, and the RTU frame (its CRC added) of a unit's PDU.
QByteArray pduOf(const QByteArray& rtuFrame);
QByteArray rtuFrameOf(quint8 unit, const QByteArray& pdu);

} // namespace mbap
