/*
 * Does the talking for the commands: turns a port argument into a device, opens it, sends requests
 * one at a time and puts the outcomes into words and exit codes. The master reports through
 * callbacks and signals; open() and ask() hide that by running a local event loop until the result
 * is in. Reads and writes are built on ask(), so the line must have been opened first. Functions
 * that return an exit code for a failed request have usually printed the reason already, and a
 * caller should not print it again.
 */
#include "cli/session.h"

#include "line/portname.h"
#include "modbus/protocol.h"
#include "modbus/readframe.h"
#include "modbus/readreply.h"
#include "sensor/illuminance.h"
#include "sensor/registers.h"
#include "serial/portnames.h"
#include "text/hextext.h"
#include "text/jsonline.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

Session::Session(const CliArgs& args) : args_(args), out_(stdout), err_(stderr)
{
    connect(&master_, &ModbusMaster::notice, this, &Session::error);
    if (args_.verbose) {
        connect(&master_, &ModbusMaster::frameSent, this,
                [this](const QByteArray& f) { err_ << "> " << frameText(f) << Qt::endl; });
        connect(&master_, &ModbusMaster::bytesReceived, this,
                [this](const QByteArray& bytes, bool accepted) {
                    err_ << "< " << frameText(bytes) << (accepted ? "" : " (rejected)") << Qt::endl;
                });
    }
}

void Session::print(const QString& line)
{
    // Qt::endl also flushes, so a line reaches a pipe as soon as it is printed.
    out_ << line << Qt::endl;
}

void Session::printBytes(const QByteArray& lines)
{
    // The text stream keeps its own buffer in front of stdout; emptying it first stops these bytes
    // from overtaking earlier lines.
    out_.flush();
    std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
    std::fflush(stdout);
}

void Session::error(const QString& line)
{
    err_ << "qh74t20-cli: " << line << Qt::endl;
}

// Prints nothing and touches no member: the reason for a failure travels back in why, and device()
// is the variant that says it. Bad environment entries are checked first, whether or not the port
// is a COMn name.
Session::Device Session::deviceFor(const CliArgs& args)
{
    const QString& port = args.port;
    if (const QStringList bad = malformedPortEntries(); !bad.isEmpty())
        return {{},
                ExitUsage,
                QStringLiteral("QH74T20_PORTS: \"%1\" is not COMn=DEVICE with n from 1 to %2")
                    .arg(bad.join(u','))
                    .arg(PortEntries)};
    // Anchored at both ends and blind to case: "com3" is an entry, while "COM3x" is taken as a
    // device name.
    static const QRegularExpression entry(QStringLiteral("^COM(\\d+)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    // COMn may take a serial device's options too.
    const QString options = port.contains(u'?') ? u'?' + port.section(u'?', 1) : QString();
    // Only the part before the first "?" is matched; what follows is put back after the mapped
    // device.
    const QRegularExpressionMatch m = entry.match(port.section(u'?', 0, 0));
    const QString mapped = m.hasMatch() ? deviceForPort(m.captured(1).toInt()) : QString();
    // An entry without a device must stay empty even when options were given, or the options alone
    // would pass for a device name.
    const QString dev = !m.hasMatch() ? port : mapped.isEmpty() ? QString() : mapped + options;
    if (dev.isEmpty())
        return {
            {}, ExitPort, QStringLiteral("%1 stands for no serial port on this system").arg(port)};
    const auto parsed = parsePortName(dev);
    if (const QString* wrong = std::get_if<QString>(&parsed))
        return {{}, ExitUsage, *wrong};
    return {withDtu(std::get<PortName>(parsed), args.dtuId, args.dtuHeartbeat), ExitOk, QString()};
}

Session::Device Session::device()
{
    const Device d = deviceFor(args_);
    if (d.exitCode != ExitOk)
        error(d.why);
    return d;
}

// Nothing returned means the caller may go on. With NotForADtu that includes a line still pending,
// which no DTU has joined yet.
std::optional<int> Session::open(int baud, Wait wait)
{
    const Device dev = device();
    if (dev.exitCode != ExitOk)
        return dev.exitCode;
    ModbusMaster::Opening opening = master_.open(dev.name(), baud);
    if (opening == ModbusMaster::Opening::Pending &&
        !(wait == Wait::NotForADtu && master_.waitsForPeer())) {
        QEventLoop loop;
        // The loop is the context object of these connections, so they end with it and cannot
        // write to opening after this block.
        connect(&master_, &ModbusMaster::opened, &loop, [&] {
            opening = ModbusMaster::Opening::Open;
            loop.quit();
        });
        connect(&master_, &ModbusMaster::openFailed, &loop, [&] {
            opening = ModbusMaster::Opening::Failed;
            loop.quit();
        });
        // A connection gives up by itself; a DTU may never dial in.
        QTimer::singleShot(DtuWaitMs, &loop, &QEventLoop::quit);
        // Left on success, on failure or when the time is up; only the last leaves opening at
        // Pending.
        loop.exec();
    }
    if (opening == ModbusMaster::Opening::Failed) {
        portError();
        return ExitPort;
    }
    // Closing gives up the pending open, so the port is not left waiting after the error.
    if (opening == ModbusMaster::Opening::Pending && wait == Wait::ForTheLine) {
        master_.close();
        error(QStringLiteral("no DTU has dialled in to %1 within %2 s")
                  .arg(master_.device())
                  .arg(DtuWaitMs / 1000));
        return ExitPort;
    }
    // A timeout the user gave is taken as it is; the default grows with the line, so a latency of
    // 200 ms makes it 1200 ms.
    master_.setTimeout(args_.timeoutMs.value_or(DefaultTimeoutMs + master_.lineLatencyMs()));
    master_.setRetries(args_.retries);
    return std::nullopt;
}

// Blocks until the master calls back. The callback writes to locals of this function, so it must
// not return before the request has ended.
ModbusMaster::Outcome Session::ask(const Frame& frame)
{
    ModbusMaster::Outcome outcome;
    QEventLoop loop;
    master_.send(frame, [&](const ModbusMaster::Outcome& o) {
        outcome = o;
        loop.quit();
    });
    // send() may call back before it returns. The quit has then had no effect, and exec() would
    // never be left.
    if (master_.isBusy())
        loop.exec();
    return outcome;
}

std::optional<quint16> Session::askRegister(int station, int reg)
{
    return readRegister(station, reg).value;
}

Session::RegisterRead Session::readRegister(int station, int reg)
{
    // The value stays empty unless the reply fits this station and register; the outcome goes
    // along so that the caller can word the failure.
    const ModbusMaster::Outcome o = ask(oneRegisterRead(station, reg));
    return {oneRegisterValue(o.frame, station, reg), o};
}

QString Session::outcomeText(const ModbusMaster::Outcome& o)
{
    switch (o.kind) {
    case ModbusMaster::Outcome::Reply:
        return QStringLiteral("answered");
    case ModbusMaster::Outcome::Exception:
        return QStringLiteral("refused (exception %1)").arg(o.exceptionCode);
    case ModbusMaster::Outcome::Garbled:
        return QStringLiteral("garbled");
    case ModbusMaster::Outcome::Failed:
        return QStringLiteral("port failed");
    default:
        return QStringLiteral("no reply") + gatewayWords(o);
    }
}

QString Session::gatewayWords(const ModbusMaster::Outcome& o)
{
    // On a NoReply, a non-zero exception code is a gateway's own report; zero is plain silence and
    // adds no words.
    if (o.kind != ModbusMaster::Outcome::NoReply || o.exceptionCode == 0)
        return QString();
    return QStringLiteral(" (the gateway says: %1)").arg(modbus::exceptionName(o.exceptionCode));
}

// Gives the same codes as failure() for failed requests but prints nothing, and counts a broadcast
// as success.
int Session::exitCodeOf(const ModbusMaster::Outcome& o)
{
    switch (o.kind) {
    case ModbusMaster::Outcome::Reply:
    case ModbusMaster::Outcome::Broadcast:
        return ExitOk;
    case ModbusMaster::Outcome::Exception:
        return ExitFailed;
    case ModbusMaster::Outcome::Failed:
        return ExitPort;
    default:
        return ExitNoReply;
    }
}

int Session::writeFailure(const ModbusMaster::Outcome& o, int station, const QString& what)
{
    // A frame that never left, or one the sensor refused, changed nothing, so the plain message
    // will do. Otherwise the state of the sensor is unknown, and even a lost port returns
    // ExitNoReply with the advice to read back.
    if (!o.wentOut || o.kind == ModbusMaster::Outcome::Exception)
        return failure(o, station);
    error(QStringLiteral("the write of %1 went out to station %2, but %3; the sensor may hold "
                         "the new value: read it back")
              .arg(what)
              .arg(station)
              .arg(o.kind == ModbusMaster::Outcome::Failed
                       ? lostText(master_.device(), master_.errorText())
                   : o.kind == ModbusMaster::Outcome::Garbled
                       ? QStringLiteral("its reply was garbled")
                       : QStringLiteral("no reply came") + gatewayWords(o)));
    return ExitNoReply;
}

std::optional<int> Session::refuseBroadcast(int station)
{
    if (station != BroadcastStation)
        return std::nullopt;
    error(QStringLiteral("station 0 is the broadcast address: every sensor hears it and none "
                         "answers; give a sensor's own address (%1-%2)")
              .arg(FirstStation)
              .arg(LastStation));
    return ExitUsage;
}

int Session::refuse(const Request& request)
{
    // Call only for a request that was not accepted: the refusal is dereferenced unchecked.
    error(englishText(*request.refusal));
    return ExitUsage;
}

void Session::portError()
{
    error(englishText(master_.error(), master_.device(), master_.errorText()));
}

int Session::failure(const ModbusMaster::Outcome& o, int station)
{
    switch (o.kind) {
    case ModbusMaster::Outcome::Exception:
        error(QStringLiteral("station %1 refused the request: %2")
                  .arg(station)
                  .arg(modbus::exceptionName(o.exceptionCode)));
        return ExitFailed;
    case ModbusMaster::Outcome::Failed:
        error(lostText(master_.device(), master_.errorText()));
        return ExitPort;
    case ModbusMaster::Outcome::Garbled:
        error(QStringLiteral("no valid reply from station %1 at %2 baud, only garbled ones")
                  .arg(station)
                  .arg(master_.baud()));
        return ExitNoReply;
    default:
        error(QStringLiteral("no reply from station %1 at %2 baud%3")
                  .arg(station)
                  .arg(master_.baud())
                  .arg(gatewayWords(o)));
        return ExitNoReply;
    }
}

Session::ReadResult Session::readingOf(const ModbusMaster::Outcome& o, const Request& request)
{
    // The station, the function code and the low byte of the start address, taken from the frame
    // itself: a read of station 5 from register 4 begins 05 03 00 04. The high byte is left out,
    // so this holds for starts below 256.
    const ReadSent sent{request.frame[0], request.frame[1], request.frame[3]};
    if (o.kind != ModbusMaster::Outcome::Reply)
        return {failure(o, sent.station), {}, o.ms};
    // A reply can be a valid frame and still not match what was asked, which counts as no reply.
    const auto registers = replyRegisters(o.frame, sent);
    if (!registers) {
        error(QStringLiteral("the reply of station %1 does not answer the request")
                  .arg(sent.station));
        return {ExitNoReply, {}, o.ms};
    }
    return {ExitOk, makeReading(scale_, sent.station, sent.start, *registers), o.ms};
}

Session::ReadResult Session::readBlock(const QString& start, const QString& count)
{
    const Request request = readRegisters({args_.station, QStringLiteral("3"), start, count});
    if (!request.accepted())
        return {refuse(request), {}, 0};
    if (const auto refused = refuseBroadcast(request.frame[0]))
        return {*refused, {}, 0};
    ReadResult result = readingOf(ask(request.frame), request);
    // The illuminance without its decimal point: asked for, to scale it.
    Reading& r = result.reading;
    // Needed when the block begins with the illuminance but stops short of the decimal point, and
    // none is known for this station. Once noted in scale_, it spares later reads the extra
    // request. If asking fails, the reading still counts as a success, just without lux.
    if (result.exitCode == ExitOk && r.start == 0 && !r.lux && !scale_.pointOf(r.station))
        if (const std::optional<quint16> dp = askRegister(r.station, DecimalPointRegister)) {
            scale_.note(r.station, *dp);
            r.lux = scale_.luxOf(r);
        }
    return result;
}

Session::ReadResult Session::readAll(int station)
{
    // Neither acceptance nor the broadcast address is checked here, so the station must be one the
    // caller has already judged.
    const Request request = readRegisters({QString::number(station), QStringLiteral("3"),
                                           QStringLiteral("0"), QString::number(RegisterCount)});
    return readingOf(ask(request.frame), request);
}

Session::Written Session::writeParameter(int station, int reg, const QString& valueText)
{
    const Request write =
        parameterWrite(reg - FirstWritableRegister, valueText, QString::number(station));
    if (!write.accepted())
        return {refuse(write), QStringLiteral("refused by the window's rules")};
    // The value is taken back from the frame, high byte first, to compare what was really sent: -5
    // travels as FF FB, or 65531, and becomes -5 again.
    const int value = registerValue(reg, quint16(write.frame[4] << 8 | write.frame[5]));
    const ModbusMaster::Outcome o = ask(write.frame);
    if (o.kind != ModbusMaster::Outcome::Reply)
        return {
            writeFailure(o, station, QStringLiteral("%1 = %2").arg(registerName(reg)).arg(value)),
            outcomeText(o)};
    // A reply to the write is not taken as proof; only the register's own content decides.
    const RegisterRead back = readRegister(station, reg);
    // However the read-back failed, the code is ExitNoReply: the write was answered, but its
    // effect is unconfirmed.
    if (!back.value) {
        error(QStringLiteral("%1 of station %2 could not be read back: %3")
                  .arg(registerName(reg))
                  .arg(station)
                  .arg(outcomeText(back.outcome)));
        return {ExitNoReply, outcomeText(back.outcome)};
    }
    if (registerValue(reg, *back.value) != value) {
        error(QStringLiteral("%1 of station %2 reads back as %3, not %4")
                  .arg(registerName(reg))
                  .arg(station)
                  .arg(registerValue(reg, *back.value))
                  .arg(value));
        return {ExitVerify, QStringLiteral("read back differs")};
    }
    return {ExitOk, QStringLiteral("written")};
}
