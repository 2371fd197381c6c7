#pragma once

#include "modbus/crc.h"
#include "modbus/pendingkind.h"
#include "modbus/refusal.h"

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <array>
#include <optional>

using Frame = std::array<quint8, 8>;

inline QByteArray toBytes(const Frame& frame)
{
    return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

// Puts the CRC of bytes 0..5 into bytes 6 and 7, low-order byte first.
Crc putCrc(Frame& frame);

// A request as its checks left it: either a message for the user, or the six
// command bytes with what the reply will look like.
struct Request {
    std::optional<Refusal> refusal; // none when the request may go out
    Frame frame{};                  // bytes 0..5; the CRC is added when it is sent
    PendingKind pending = PendingNone;
    qint16 replyLen = 0;
    qint16 threshold = 0;

    bool accepted() const { return !refusal; }

    // A request that may not go out; the user is told why.
    static Request refused(Refusal why)
    {
        Request r;
        r.refusal = why;
        return r;
    }
};

// Where function 6 writes: the parameters, registers 2 to 9, at FirstParameterWrite + 0
// to + 7; the bus address at AddressWrite.
inline constexpr quint16 FirstParameterWrite = 0x0A01;
inline constexpr quint16 LastParameterWrite = FirstParameterWrite + 7;
inline constexpr quint16 AddressWrite = 0x0B00;

// "设置" of row index (0..7): the value box is txtValue(index + 2), the register 0x0A, index + 1.
Request parameterWrite(int index, QStringView valueText, QStringView stationText);

// "执行": tell the sensor at the old address to take the new one.
Request changeAddress(QStringView oldText, QStringView newText);

// "读地址": read register 0 of device 250, which a lone sensor answers.
Request readAddress();
