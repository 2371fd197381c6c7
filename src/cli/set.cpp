/*
 * Writes one parameter to a sensor and confirms it by reading the register back. The request is
 * built and judged first, and the port is opened only once the value, the station and --broadcast
 * agree. From there a broadcast ends after sending, while an ordinary write goes on to the
 * read-back and takes its exit code from the comparison.
 */
#include "cli/commands.h"
#include "cli/session.h"
#include "modbus/readframe.h"
#include "sensor/registers.h"
#include "text/jsonline.h"

namespace command {

// Writes one parameter as "设置" does, then reads it back; to station 0, with
// --broadcast, every sensor takes it and none answers, so nothing is read back.
int set(Session& s)
{
    const CliArgs& a = s.args();
    const int reg = *registerOf(a.set.name); // parseArgs takes only writable names
    const Request write = parameterWrite(reg - FirstWritableRegister, a.set.value, a.station);
    if (!write.accepted())
        return s.refuse(write);
    const int station = write.frame[0];
    const bool broadcast = station == BroadcastStation;
    // The flag and the address must agree both ways: station 0 without --broadcast is refused, and
    // so is --broadcast with station 7.
    if (broadcast != a.set.broadcast) {
        s.error(broadcast ? QStringLiteral("station 0 writes to every sensor on the line; "
                                           "add --broadcast if that is meant")
                          : QStringLiteral("--broadcast writes to station 0 only; "
                                           "give --station 0"));
        return ExitUsage;
    }
    if (const auto failed = s.open(a.baud))
        return *failed;
    const quint16 written = quint16(write.frame[4] << 8 | write.frame[5]);
    // As the sensor takes it: the offset is signed, so -5 is sent as 65531.
    const int value = registerValue(reg, written);
    const ModbusMaster::Outcome o = s.ask(write.frame);
    if (broadcast) {
        // For station 0 success is the Broadcast outcome, not a Reply; anything else is a failure
        // to send.
        if (o.kind != ModbusMaster::Outcome::Broadcast)
            return s.failure(o, station);
        if (a.json)
            s.print(JsonLine()
                        .add("name", a.set.name)
                        .add("value", value)
                        .add("broadcast", true)
                        .add("verified", false)
                        .text());
        else
            s.print(QStringLiteral("%1 = %2 sent to every sensor (broadcast); sensors do not "
                                   "answer a broadcast, so it was not read back")
                        .arg(a.set.name)
                        .arg(value));
        return ExitOk;
    }
    // The frame may have gone out by now, so the message must allow for a sensor that took the
    // value although its reply was lost.
    if (o.kind != ModbusMaster::Outcome::Reply)
        return s.writeFailure(o, station, QStringLiteral("%1 = %2").arg(a.set.name).arg(value));
    const Request readBack = readRegisters(
        {QString::number(station), QStringLiteral("3"), QString::number(reg), QStringLiteral("1")});
    const Session::ReadResult back = s.readingOf(s.ask(readBack.frame), readBack);
    if (back.exitCode != ExitOk)
        return back.exitCode;
    // One register was asked for, so the first is the one written. It gets the same conversion as
    // value, which keeps negative offsets comparable.
    const int seen = registerValue(reg, back.reading.registers[0]);
    const bool verified = seen == value;
    // JSON prints its line even on a mismatch, with verified false; text output prints only a
    // success. In both cases a mismatch then goes to standard error and ends with ExitVerify.
    if (a.json)
        s.print(JsonLine()
                    .add("name", a.set.name)
                    .add("value", value)
                    .add("verified", verified)
                    .text());
    else if (verified)
        s.print(QStringLiteral("%1 = %2, read back").arg(a.set.name).arg(value));
    if (!verified) {
        s.error(QStringLiteral("%1 reads back as %2, not %3").arg(a.set.name).arg(seen).arg(value));
        return ExitVerify;
    }
    return ExitOk;
}

} // namespace command
