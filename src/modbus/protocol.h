#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What Modbus itself fixes, stated once for every part that speaks it: the function and
// exception codes, and how long an RTU frame is. A request frame is 8 bytes (station,
// function, four bytes of address and value or count, CRC); its reply's length follows
// from the request, and a frame's own bytes tell how long it is (its function code and,
// for a read, its byte count).
namespace modbus {

enum Function : quint8 {
    ReadCoils = 1,
    ReadDiscreteInputs = 2,
    ReadHoldingRegisters = 3,
    ReadInputRegisters = 4,
    WriteSingleCoil = 5,
    WriteSingleRegister = 6,
    WriteMultipleCoils = 15,
    WriteMultipleRegisters = 16,
};

// An exception reply's function code is the request's with this bit set.
inline constexpr quint8 ExceptionBit = 0x80;

enum Exception : quint8 {
    IllegalFunction = 0x01,
    IllegalDataAddress = 0x02,
    IllegalDataValue = 0x03,
    ServerDeviceFailure = 0x04,
    ServerDeviceBusy = 0x06,
    // A gateway's own words: no path to the unit, or the unit did not answer it.
    GatewayPathUnavailable = 0x0A,
    GatewayTargetFailed = 0x0B,
};

// "illegal data address" for 2; "exception N" for a code Modbus does not name.
QString exceptionName(quint8 code);
// A gateway saying that nobody answered behind it: no reply from the station, in
// Modbus's words, never the station's own refusal.
constexpr bool meansNoReply(quint8 exceptionCode)
{
    return exceptionCode == GatewayPathUnavailable || exceptionCode == GatewayTargetFailed;
}

constexpr bool isWrite(quint8 function)
{
    return function == WriteSingleCoil || function == WriteSingleRegister ||
           function == WriteMultipleCoils || function == WriteMultipleRegisters;
}

// A read whose reply says its own length in a byte count.
constexpr bool isRead(quint8 function)
{
    return function >= ReadCoils && function <= ReadInputRegisters;
}

// RTU frame sizes.
inline constexpr int CrcBytes = 2;
inline constexpr int RequestBytes = 8;
inline constexpr int WriteReplyBytes = 8; // a single write is answered with its echo
inline constexpr int ExceptionReplyBytes = 5;
// Station, function and byte count before the data; the CRC after.
inline constexpr int ReadReplyOverhead = 3 + CrcBytes;
constexpr int readReplyBytes(int registers)
{
    return ReadReplyOverhead + 2 * registers;
}
// At most, as a read's byte count can say: 5 + 255.
inline constexpr int MostRtuFrameBytes = ReadReplyOverhead + 255;

// The length of the reply (not an exception) that a request asks for, from its function
// and its count (bytes 4 and 5): a read of registers 5 + 2 per register, of coils or
// inputs 5 + a byte per eight, a write its 8-byte echo.
qsizetype expectedReplyLength(quint8 function, quint16 count);
inline qsizetype expectedReplyLength(const QByteArray& request)
{
    return request.size() < 6
               ? 0
               : expectedReplyLength(quint8(request[1]),
                                     quint16(quint8(request[4]) << 8 | quint8(request[5])));
}

// The length of the RTU frame that begins bytes, as its own bytes announce it: 0 while
// too few have come to tell; nothing for a function whose frames' length cannot be told.
std::optional<qsizetype> announcedLength(const QByteArray& bytes);

// Whether a whole frame ends in the CRC of the bytes before it.
bool crcHolds(const QByteArray& frame);

} // namespace modbus
