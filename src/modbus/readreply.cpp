/*
 * Judges received bytes against the request that was sent, in two ways. checkReadReply guards the
 * data of a read: replyRegisters and oneRegisterValue give values only once it says Decoded.
 * classifyReply also takes exceptions and write echoes, and its class is what the texts, the keys
 * and ReplyCounts work from. replyRegister checks nothing itself, so its block must have been
 * checked before.
 */
#include "modbus/readreply.h"

#include "modbus/crc.h"
#include "modbus/protocol.h"

namespace {

quint8 at(const QByteArray& block, qsizetype i)
{
    // Where char is signed, a byte such as 0xFF would otherwise come out as -1 and spoil the
    // comparisons and shifts.
    return static_cast<quint8>(block[i]);
}

} // namespace

ReadVerdict checkReadReply(const QByteArray& block, const ReadSent& sent)
{
    if (block.size() < 3)
        return ReadVerdict::TooShort;
    if (at(block, 0) != sent.station)
        return ReadVerdict::WrongStation;
    // An exception reply ends here too, since its function code has the top bit set; classifyReply
    // tells the two apart.
    if (at(block, 1) != sent.function)
        return ReadVerdict::WrongFunction;
    const int n = at(block, 2);
    // Only a shortage is refused: bytes after the announced frame are ignored.
    if (block.size() < 5 + n)
        return ReadVerdict::TooShort;
    // 2 + n is the index of the last data byte. For one register n is 2, so the CRC covers bytes 0
    // to 4 and stands in 5 and 6.
    const Crc crc = Crc16(reinterpret_cast<const quint8*>(block.constData()), 2 + n);
    if (at(block, 3 + n) != crc.lowByte || at(block, 4 + n) != crc.highByte)
        return ReadVerdict::BadCrc;
    return ReadVerdict::Decoded;
}

quint16 replyRegister(const QByteArray& block, int j)
{
    // High byte first: 01 2C is 300.
    return quint16(at(block, 3 + 2 * j) << 8 | at(block, 4 + 2 * j));
}

std::optional<QList<quint16>> replyRegisters(const QByteArray& block, const ReadSent& sent)
{
    if (checkReadReply(block, sent) != ReadVerdict::Decoded)
        return std::nullopt;
    // As many whole registers as the byte count holds, an odd last byte left out.
    QList<quint16> registers;
    const int n = at(block, 2);
    // The same as asking that the low byte, at 4 + 2 * j, be no later than the last data byte at 2
    // + n. With n = 5, j = 0 and 1 pass and j = 2 fails (7 > 6).
    for (int j = 0; 3 + 2 * j <= n + 1; ++j)
        registers.append(replyRegister(block, j));
    return registers;
}

std::optional<quint16> oneRegisterValue(const QByteArray& block, int station, int reg)
{
    // A read reply does not carry its register address, so reg takes no part in the check.
    const auto registers = replyRegisters(block, {quint8(station), 3, quint8(reg)});
    // A byte count of 0 or 1 can pass the check and still hold no whole register.
    if (!registers || registers->isEmpty())
        return std::nullopt;
    return registers->first();
}

ReplyClass classifyReply(const QByteArray& bytes, quint8 station, quint8 function)
{
    if (bytes.isEmpty())
        return ReplyClass::NoReply;
    // The station is judged from the first byte alone, so a single byte from another station is
    // Foreign, not TooShort.
    if (at(bytes, 0) != station)
        return ReplyClass::Foreign;
    if (bytes.size() < 2)
        return ReplyClass::TooShort;
    const bool exception = at(bytes, 1) == (function | modbus::ExceptionBit);
    if (!exception && at(bytes, 1) != function)
        return ReplyClass::Foreign;
    // Nothing is announced for a function that is neither a read nor a write, and the length of a
    // write's echo is taken instead. A length of 0 means that a read's byte count has not come
    // yet.
    const qsizetype length = modbus::announcedLength(bytes).value_or(modbus::WriteReplyBytes);
    if (length == 0 || bytes.size() < length)
        return ReplyClass::TooShort;
    // Only the announced bytes are checked, so extra ones after a good frame do not make it
    // BadCrc.
    if (!modbus::crcHolds(bytes.first(length)))
        return ReplyClass::BadCrc;
    return exception ? ReplyClass::Exception : ReplyClass::Reply;
}

QString windowText(ReplyClass how)
{
    switch (how) {
    case ReplyClass::Reply:
        return QStringLiteral("正常");
    case ReplyClass::NoReply:
        return QStringLiteral("无应答");
    case ReplyClass::Exception:
        return QStringLiteral("异常应答");
    case ReplyClass::BadCrc:
        return QStringLiteral("校验错");
    case ReplyClass::Foreign:
        return QStringLiteral("站号或功能码不符");
    case ReplyClass::TooShort:
        return QStringLiteral("长度不足");
    }
    // Reached only by a value no case lists; without a default, compilers can warn when a new
    // class is left out.
    return QString();
}

QString englishText(ReplyClass how)
{
    switch (how) {
    case ReplyClass::Reply:
        return QStringLiteral("reply");
    case ReplyClass::NoReply:
        return QStringLiteral("no reply");
    case ReplyClass::Exception:
        return QStringLiteral("exception");
    case ReplyClass::BadCrc:
        return QStringLiteral("bad CRC");
    case ReplyClass::Foreign:
        return QStringLiteral("other station or function");
    case ReplyClass::TooShort:
        return QStringLiteral("too short");
    }
    return QString();
}

const char* replyClassKey(ReplyClass how)
{
    switch (how) {
    case ReplyClass::Reply:
        return "reply";
    case ReplyClass::NoReply:
        return "no_reply";
    case ReplyClass::Exception:
        return "exception";
    case ReplyClass::BadCrc:
        return "bad_crc";
    case ReplyClass::Foreign:
        return "other_station_or_function";
    case ReplyClass::TooShort:
        return "too_short";
    }
    return "";
}

// Each class raises one counter, so together they add up to the replies counted.
void ReplyCounts::add(ReplyClass how)
{
    switch (how) {
    case ReplyClass::Reply:
        ++replies;
        break;
    case ReplyClass::NoReply:
        ++noReply;
        break;
    case ReplyClass::BadCrc:
        ++badCrc;
        break;
    case ReplyClass::Foreign:
        ++foreign;
        break;
    case ReplyClass::TooShort:
        ++tooShort;
        break;
    case ReplyClass::Exception:
        ++exception;
        break;
    }
}

// A new counter must be added here as well, or summed counts would lose it.
ReplyCounts& ReplyCounts::operator+=(const ReplyCounts& other)
{
    replies += other.replies;
    noReply += other.noReply;
    badCrc += other.badCrc;
    foreign += other.foreign;
    tooShort += other.tooShort;
    exception += other.exception;
    return *this;
}
