/*
 * Runs one command from start to exit code over a single Modbus master. The commands that talk to
 * a known station build and check a request first, then open the port, send the frame and turn the
 * outcome into a reading or an exit code. Single requests wait in a local event loop, so they read
 * as straight-line code; watching and scanning keep one loop running and work from callbacks.
 * Results go to stdout, while errors, traced frames, progress and the closing statistics go to
 * stderr, so the output can be piped.
 */
#include "cli/cli.h"

#include "cli/jsonline.h"
#include "cli/terminal.h"
#include "master/responsetimes.h"
#include "master/scanner.h"
#include "modbus/readframe.h"
#include "modbus/requests.h"
#include "serial/portnames.h"
#include "text/hextext.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// Used by open() when no timeout was given; scan() passes 0 to the scanner in that case instead.
constexpr int DefaultTimeoutMs = 1000;

// Codes 1 to 4 get their Modbus names; any other is shown by number, so 6 gives "exception 6".
QString exceptionName(quint8 code)
{
    switch (code) {
    case 1:
        return QStringLiteral("illegal function");
    case 2:
        return QStringLiteral("illegal data address");
    case 3:
        return QStringLiteral("illegal data value");
    case 4:
        return QStringLiteral("server device failure");
    default:
        return QStringLiteral("exception %1").arg(code);
    }
}

QString readingLine(const Reading& r, double ms)
{
    JsonLine line;
    line.add("time", isoTime(r.time)).add("station", r.station).add("start", r.start);
    line.add("raw", r.registers);
    // j counts within the block and r.start + j is the register's address: with start 2, the
    // second value belongs to register 3. An address without a key appears under "raw" alone.
    for (qsizetype j = 0; j < r.registers.size(); ++j)
        if (const char* name = registerKey(int(r.start + j)))
            line.add(name, r.registers[j]);
    if (r.lux)
        line.addNumber("lux", *r.lux);
    return line.addNumber("response_ms", ms).text();
}

} // namespace

Cli::Cli() : out_(stdout), err_(stderr) {}

void Cli::print(const QString& line)
{
    // Qt::endl flushes, so a program reading from a pipe gets each line as it is printed and not
    // when a buffer fills.
    out_ << line << Qt::endl;
}

void Cli::error(const QString& line)
{
    err_ << "qh74t20-cli: " << line << Qt::endl;
}

int Cli::run(const CliArgs& args)
{
    a_ = args;
    if (a_.verbose) {
        connect(&master_, &ModbusMaster::frameSent, this,
                [this](const QByteArray& f) { err_ << "> " << frameText(f) << Qt::endl; });
        connect(&master_, &ModbusMaster::frameReceived, this,
                [this](const QByteArray& f) { err_ << "< " << frameText(f) << Qt::endl; });
    }
    if (a_.command == "ports")
        return ports();
    if (a_.command == "scan")
        return scan();
    if (a_.command == "read")
        return read();
    if (a_.command == "watch")
        return watch();
    if (a_.command == "set")
        return set();
    // Whatever name is left ends up here, so names must be checked before run() is called, and a
    // new command needs its own test above this line.
    return address();
}

std::optional<QString> Cli::device()
{
    // Anchored at both ends: "com3" is looked up as port number 3, while a path such as
    // /dev/ttyUSB0 does not match and is used as it stands.
    static const QRegularExpression entry(QStringLiteral("^COM(\\d+)$"),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = entry.match(a_.port);
    const QString dev = m.hasMatch() ? deviceForPort(m.captured(1).toInt()) : a_.port;
    if (!dev.isEmpty())
        return dev;
    error(QStringLiteral("%1 stands for no serial port on this system").arg(a_.port));
    return std::nullopt;
}

std::optional<int> Cli::open(int baud)
{
    const std::optional<QString> dev = device();
    if (!dev)
        return ExitPort;
    const ModbusMaster::PortError failed = master_.open(*dev, baud);
    if (failed == ModbusMaster::PortError::None) {
        // Applied on every successful open. A command that wants other settings, as address() does
        // with the retries, has to change them after open() or they are overwritten here.
        master_.setTimeout(a_.timeoutMs.value_or(DefaultTimeoutMs));
        master_.setRetries(a_.retries);
        return std::nullopt;
    }
    portError(failed);
    return ExitPort;
}

// Dereferences the refusal, so call it just for a request whose accepted() is false.
int Cli::refuse(const Request& request)
{
    error(englishText(*request.refusal));
    return ExitUsage;
}

void Cli::portError(ModbusMaster::PortError failed)
{
    // The name comes from the master and not from the --port text, since the scanner's failures
    // are reported through here as well.
    const QString dev = master_.device();
    switch (failed) {
    case ModbusMaster::PortError::Missing:
        error(QStringLiteral("port %1 does not exist").arg(dev));
        break;
    case ModbusMaster::PortError::Busy:
        error(QStringLiteral("port %1 is busy: another program has it open").arg(dev));
        break;
    case ModbusMaster::PortError::NoPermission:
        error(QStringLiteral("no permission to open %1; add your user to the dialout group "
                             "(sudo usermod -aG dialout $USER) and log in again")
                  .arg(dev));
        break;
    default:
        error(QStringLiteral("cannot open %1: %2").arg(dev, master_.errorText()));
        break;
    }
}

// Makes the asynchronous send() look like a plain call. The callback writes to locals by
// reference, which holds because the function stays in the loop until the callback has run.
ModbusMaster::Outcome Cli::ask(const Frame& frame)
{
    ModbusMaster::Outcome outcome;
    QEventLoop loop;
    master_.send(frame, [&](const ModbusMaster::Outcome& o) {
        outcome = o;
        loop.quit();
    });
    // The callback may already have run inside send(). quit() on a loop that has not started does
    // nothing, so entering exec() then would wait for an answer that has already come.
    if (master_.isBusy())
        loop.exec();
    return outcome;
}

// Expects an outcome that is not a Reply: the default branch would report a Reply as silence. A
// refusal by the station, a port failure and a missing or garbled reply get different exit codes,
// and watch() counts by them.
int Cli::failure(const ModbusMaster::Outcome& o, int station)
{
    switch (o.kind) {
    case ModbusMaster::Outcome::Exception:
        error(QStringLiteral("station %1 refused the request: %2")
                  .arg(station)
                  .arg(exceptionName(o.exceptionCode)));
        return ExitFailed;
    case ModbusMaster::Outcome::Failed:
        error(QStringLiteral("the port failed: %1").arg(master_.device()));
        return ExitPort;
    case ModbusMaster::Outcome::Garbled:
        error(QStringLiteral("no valid reply from station %1 at %2 baud, only garbled ones")
                  .arg(station)
                  .arg(master_.baud()));
        return ExitNoReply;
    default:
        error(
            QStringLiteral("no reply from station %1 at %2 baud").arg(station).arg(master_.baud()));
        return ExitNoReply;
    }
}

Cli::ReadResult Cli::readingOf(const ModbusMaster::Outcome& o, const Request& request)
{
    // The request frame is station, function, start high and low, count high and low. Bytes 3 and
    // 5 are the low bytes of start and count; the high bytes are not looked at here.
    const ReadSent sent{request.frame[0], request.frame[1], request.frame[3]};
    if (o.kind != ModbusMaster::Outcome::Reply)
        return {failure(o, sent.station), {}, o.ms};
    // Must come before any register is taken out of the reply: a frame that arrived intact may
    // still not match what was asked. Such a reply counts as no reply, not as a refusal.
    if (checkReadReply(o.frame, sent) != ReadVerdict::Decoded) {
        error(QStringLiteral("the reply of station %1 does not answer the request")
                  .arg(sent.station));
        return {ExitNoReply, {}, o.ms};
    }
    Reading r{localNow(), sent.station, sent.start, {}, std::nullopt};
    for (int j = 0; j < request.frame[5]; ++j)
        r.registers << replyRegister(o.frame, j);
    // Scaling needs register 0 for the value and register 9 for the decimal point, so the block
    // must start at 0 and hold at least ten registers.
    if (sent.start == 0 && r.registers.size() > 9)
        r.lux = scaledIlluminance(r.registers[0], QString::number(r.registers[9]));
    return {ExitOk, r, o.ms};
}

Cli::ReadResult Cli::readBlock(const QString& start, const QString& count)
{
    const Request request = readRegisters({a_.station, QStringLiteral("3"), start, count});
    if (!request.accepted())
        return {refuse(request), {}, 0};
    ReadResult result = readingOf(ask(request.frame), request);
    // The illuminance without the decimal point in the block: asked for, to scale it.
    if (result.exitCode == ExitOk && result.reading.start == 0 && !result.reading.lux)
        if (const std::optional<quint16> dp = askRegister(result.reading.station, 9))
            result.reading.lux =
                scaledIlluminance(result.reading.registers[0], QString::number(*dp));
    return result;
}

// Prints nothing when the station does not answer, which lets address() use it to probe an address
// that is expected to be silent.
std::optional<quint16> Cli::askRegister(int station, int reg)
{
    const Frame read = ModbusMaster::oneRegisterRead(station, reg);
    return ModbusMaster::oneRegisterValue(ask(read), station, reg);
}

int Cli::ports()
{
    const QStringList devices = devicesForPorts(25);
    QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    // The position in the device list gives the COM number, so index 2 is COM3. Devices outside
    // the list get 1000, which sorts them last and marks them as having no COM name.
    auto entry = [&](const QSerialPortInfo& info) {
        const qsizetype i = devices.indexOf(info.systemLocation());
        return i < 0 ? 1000 : int(i);
    };
    // Stable, because all devices without a COM number compare equal and should keep the order the
    // system listed them in.
    std::stable_sort(infos.begin(), infos.end(),
                     [&](const auto& x, const auto& y) { return entry(x) < entry(y); });
    for (const QSerialPortInfo& info : infos) {
        const int i = entry(info);
        const QString com = i < 1000 ? QStringLiteral("COM%1").arg(i + 1) : QString();
        // Both ids are padded to four hex digits, so 0x403 is shown as 0403. If either is absent
        // the whole field stays empty.
        const QString vidPid = info.hasVendorIdentifier() && info.hasProductIdentifier()
                                   ? QStringLiteral("%1:%2")
                                         .arg(info.vendorIdentifier(), 4, 16, QChar(u'0'))
                                         .arg(info.productIdentifier(), 4, 16, QChar(u'0'))
                                   : QString();
        if (a_.json) {
            print(JsonLine()
                      .add("com", com)
                      .add("device", info.systemLocation())
                      .add("description", info.description())
                      .add("manufacturer", info.manufacturer())
                      .add("serial_number", info.serialNumber())
                      .add("vid_pid", vidPid)
                      .text());
        } else {
            auto field = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
            print(QStringLiteral("%1  %2  %3  %4  %5  %6")
                      .arg(field(com), -5)
                      .arg(info.systemLocation(), -16)
                      .arg(field(info.description()), field(info.manufacturer()),
                           field(info.serialNumber()), field(vidPid)));
        }
    }
    return ExitOk;
}

// Resolves the device but leaves the port to the scanner, so open() and its default timeout play
// no part. All signals are connected before start(), since it may report or finish before it
// returns.
int Cli::scan()
{
    const std::optional<QString> dev = device();
    if (!dev)
        return ExitPort;
    catchInterrupt();
    Scanner scanner(master_);
    int exitCode = ExitOk;
    int found = 0;
    // The progress line is redrawn with a carriage return and an erase sequence, which would
    // litter a redirected stderr. Each find erases that line first so that the two do not run
    // together.
    const bool drawProgress = stderrIsTerminal();
    connect(&scanner, &Scanner::found, this, [&](const FoundSensor& s) {
        ++found;
        if (drawProgress)
            err_ << "\r\x1b[K" << Qt::flush;
        if (a_.json)
            print(JsonLine()
                      .add("station", s.station)
                      .add("baud", s.baud)
                      .addNumber("illuminance", s.lux.value_or(QString::number(s.illuminance)))
                      .addNumber("response_ms", s.responseMs)
                      .text());
        else
            print(QStringLiteral("station %1  baud %2  illuminance %3  response %4 ms")
                      .arg(s.station)
                      .arg(s.baud)
                      .arg(s.lux ? *s.lux + QStringLiteral(" lux")
                                 : QString::number(s.illuminance) + QStringLiteral(" (raw)"))
                      .arg(s.responseMs, 0, 'f', 1));
    });
    if (drawProgress)
        connect(&scanner, &Scanner::progress, this, [&](int baud, int station, int, int, int left) {
            err_ << QStringLiteral("\r\x1b[Kscanning: %1 baud, address %2, about %3 s left")
                        .arg(baud)
                        .arg(station)
                        .arg(left)
                 << Qt::flush;
        });
    connect(&scanner, &Scanner::failed, this, [&](ModbusMaster::PortError failed, const QString&) {
        portError(failed);
        // Just remembers the code; the loop below ends on the scanner's finished signal.
        exitCode = ExitPort;
    });
    QEventLoop loop;
    connect(&scanner, &Scanner::finished, &loop, &QEventLoop::quit);
    QTimer watchInterrupt;
    // The interrupt is polled ten times a second and asks the scanner to stop. Sensors found until
    // then have already been printed and still count towards the exit code.
    connect(&watchInterrupt, &QTimer::timeout, this, [&] {
        if (interrupted())
            scanner.stop();
    });
    watchInterrupt.start(100);
    ScanSettings settings;
    settings.bauds = a_.bauds;
    settings.from = a_.from;
    settings.to = a_.to;
    settings.timeoutMs = a_.timeoutMs.value_or(0);
    settings.retries = a_.retries;
    scanner.start(*dev, settings);
    // Guards against a scan that ended inside start(), for the same reason as in ask().
    if (scanner.isRunning())
        loop.exec();
    if (drawProgress)
        err_ << "\r\x1b[K" << Qt::flush;
    // A port failure outranks the count: even with sensors found the exit code is that of the
    // port.
    if (exitCode != ExitOk)
        return exitCode;
    if (found == 0) {
        error(QStringLiteral("no sensor answered"));
        return ExitNoReply;
    }
    return ExitOk;
}

int Cli::read()
{
    if (const auto failed = open(a_.baud))
        return *failed;
    const ReadResult result = readBlock(a_.start, a_.count);
    if (result.exitCode != ExitOk)
        return result.exitCode;
    const Reading& r = result.reading;
    if (a_.json) {
        print(readingLine(r, result.ms));
        return ExitOk;
    }
    print(QStringLiteral("station %1, registers %2-%3, response %4 ms")
              .arg(r.station)
              .arg(r.start)
              .arg(r.start + r.registers.size() - 1)
              .arg(result.ms, 0, 'f', 1));
    for (qsizetype j = 0; j < r.registers.size(); ++j) {
        const int reg = int(r.start + j);
        // The widths line up the columns: three places for the address, seventeen for the name and
        // five for the value, enough for 65535.
        QString line = QStringLiteral("%1  %2  %3")
                           .arg(reg, 3)
                           .arg(registerName(reg), -17)
                           .arg(r.registers[j], 5);
        if (reg == 0 && r.lux)
            line += QStringLiteral("  %1 lux").arg(*r.lux);
        print(line);
    }
    return ExitOk;
}

int Cli::watch()
{
    QFile csvFile;
    QTextStream csv;
    // The log is opened and given its header before the port is touched, so an unwritable file
    // ends the command without any traffic. From here on, csv.device() being set is the test for
    // whether readings go to the log.
    if (!a_.csv.isEmpty()) {
        const bool toStdout = a_.csv == "-";
        if (!toStdout)
            csvFile.setFileName(a_.csv);
        if (toStdout ? !csvFile.open(stdout, QIODevice::WriteOnly)
                     : !csvFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            error(QStringLiteral("cannot write %1: %2").arg(a_.csv, csvFile.errorString()));
            return ExitFailed;
        }
        csv.setDevice(&csvFile);
    }
    // A log that can no longer be written ends the watch: readings that went nowhere
    // must not pass for logged ones.
    auto logged = [&](const QString& line) {
        // The flush in Qt::endl makes the status tested next cover this very line; without it a
        // full disk would show up some readings later.
        csv << line << Qt::endl;
        if (csv.status() == QTextStream::Ok)
            return true;
        error(QStringLiteral("cannot write %1: %2").arg(a_.csv, csvFile.errorString()));
        return false;
    };
    if (csv.device() && !logged(csvHeader()))
        return ExitFailed;
    // All ten registers are read each time, so register 9 is in the block and readingOf() can
    // scale the illuminance without a second request.
    const Request request =
        readRegisters({a_.station, QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("10")});
    if (!request.accepted())
        return refuse(request);
    if (const auto failed = open(a_.baud))
        return *failed;
    catchInterrupt();

    // Each reading is asked for from the answer to the one before, at a fixed pace;
    // a reading that took longer than the interval is not made up for.
    qint64 requests = 0, replies = 0, noReply = 0, rejected = 0;
    ResponseTimes times;
    QElapsedTimer clock;
    clock.start();
    qint64 due = 0;
    int exitCode = ExitOk;
    QEventLoop loop;
    // Needed because end() may run before exec(), when quit() has no effect; the flag then keeps
    // the loop from being entered.
    bool over = false;
    auto end = [&] {
        over = true;
        loop.quit();
    };
    QTimer pause; // between readings, watching for Ctrl-C
    pause.setSingleShot(true);
    // Declared ahead of its body because take and next call each other. Both capture locals by
    // reference, so they depend on this function staying in the loop while a request is under way.
    std::function<void()> next;
    // Counts requests sent, not replies: with a limit of 3, three silent requests also end the
    // watch. A limit of 0 means none.
    auto done = [&] { return interrupted() || (a_.readings > 0 && requests >= a_.readings); };
    auto take = [&](const ModbusMaster::Outcome& o) {
        const ReadResult result = readingOf(o, request);
        // A failed port or an unwritable log ends the watch. Silence and refusals are counted and
        // the next reading is tried.
        if (result.exitCode == ExitPort) {
            exitCode = result.exitCode;
            end();
            return;
        }
        if (result.exitCode == ExitNoReply)
            ++noReply;
        else if (result.exitCode == ExitFailed)
            ++rejected;
        if (result.exitCode == ExitOk) {
            ++replies;
            times.add(result.ms);
            if (csv.device()) {
                if (!logged(csvLine(result.reading))) {
                    exitCode = ExitFailed;
                    end();
                    return;
                }
            } else if (a_.json)
                print(readingLine(result.reading, result.ms));
            else
                print(QStringLiteral("%1  station %2  illuminance %3  %4 lux  %5 ms")
                          .arg(isoTime(result.reading.time))
                          .arg(result.reading.station)
                          .arg(result.reading.registers.value(0))
                          .arg(result.reading.lux.value_or(QStringLiteral("-")))
                          .arg(result.ms, 0, 'f', 1));
        }
        next();
    };
    // Ends the watch, waits or sends, and is called again by the pause timer or by the answer.
    // Since a new request goes out after the last one was answered, there is one on the line at a
    // time.
    next = [&] {
        if (done()) {
            end();
            return;
        }
        const qint64 wait = due - clock.elapsed();
        if (wait > 0) {
            // Waits in slices of at most 100 ms so that Ctrl-C is noticed between them: 250 ms
            // becomes 100, 100 and 50.
            pause.start(int(std::min<qint64>(100, wait)));
            return;
        }
        // With an interval of 1000 ms, a first request sent at 0 makes the next due at 1000. If
        // its answer takes until 2500, the next goes out at once and the one after is due at 3500,
        // with no burst to catch up.
        due = std::max(due, clock.elapsed()) + a_.intervalMs;
        ++requests;
        master_.send(request.frame, take);
    };
    connect(&pause, &QTimer::timeout, this, [&] { next(); });
    next();
    if (!over)
        loop.exec();

    auto ms = [](const std::optional<double>& v) {
        return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
    };
    err_ << QStringLiteral("watch: %1 requests, %2 replies, %3 no reply, %4 rejected; "
                           "response ms mean %5, p95 %6")
                .arg(requests)
                .arg(replies)
                .arg(noReply)
                .arg(rejected)
                .arg(ms(times.mean()), ms(times.percentile(95)))
         << Qt::endl;
    if (exitCode != ExitOk)
        return exitCode;
    // One reply is enough for success, and so is a watch interrupted before its first request. If
    // requests were sent and none gave a reading, the result is no reply, even when the station
    // refused them all.
    return replies > 0 || requests == 0 ? ExitOk : ExitNoReply;
}

int Cli::set()
{
    int reg = 2;
    // The search has no upper end, so a_.name must already be known to name a register from 2
    // upwards. parameterWrite() counts parameters from 0, hence reg - 2 below.
    while (registerName(reg) != a_.name)
        ++reg;
    const Request write = parameterWrite(reg - 2, a_.value, a_.station);
    if (!write.accepted())
        return refuse(write);
    if (const auto failed = open(a_.baud))
        return *failed;
    const int station = write.frame[0];
    // Taken from the frame, high byte first, so the comparison is with what was really sent and
    // not with the text typed: bytes 1 and 44 give 300.
    const int value = write.frame[4] << 8 | write.frame[5];
    const ModbusMaster::Outcome o = ask(write.frame);
    if (o.kind != ModbusMaster::Outcome::Reply)
        return failure(o, station);
    // A reply to the write does not prove what the register now holds, so it is read again with a
    // request of its own.
    const Request readBack = readRegisters(
        {QString::number(station), QStringLiteral("3"), QString::number(reg), QStringLiteral("1")});
    const ReadResult back = readingOf(ask(readBack.frame), readBack);
    if (back.exitCode != ExitOk)
        return back.exitCode;
    const int seen = back.reading.registers[0];
    const bool verified = seen == value;
    if (a_.json)
        print(JsonLine().add("name", a_.name).add("value", value).add("verified", verified).text());
    else if (verified)
        print(QStringLiteral("%1 = %2, read back").arg(a_.name).arg(value));
    if (!verified) {
        error(QStringLiteral("%1 reads back as %2, not %3").arg(a_.name).arg(seen).arg(value));
        return ExitVerify;
    }
    return ExitOk;
}

int Cli::address()
{
    const Request change = changeAddress(a_.station, a_.newAddress);
    if (!change.accepted())
        return refuse(change);
    if (const auto failed = open(a_.baud))
        return *failed;
    const int oldAddress = change.frame[0];
    const int newAddress = change.frame[5];
    // Sent once: the reply may come from the new address, and asking the old one
    // again would not help.
    master_.setRetries(0);
    const ModbusMaster::Outcome o = ask(change.frame);
    // Silence or a garbled reply is not a failure yet, since the change may have taken effect all
    // the same; the probes below decide.
    if (o.kind == ModbusMaster::Outcome::Exception || o.kind == ModbusMaster::Outcome::Failed)
        return failure(o, oldAddress);
    // Restored for the probes, where a repeated question does help: one lost reply must not pass
    // for an absent station.
    master_.setRetries(a_.retries);
    auto answers = [this](int station) { return askRegister(station, 0).has_value(); };
    const bool atNew = answers(newAddress);
    // When both addresses are equal the old one is not probed, as its answer would look like a
    // station that had not moved.
    const bool goneFromOld = oldAddress == newAddress || !answers(oldAddress);
    const bool verified = atNew && goneFromOld;
    if (a_.json)
        print(JsonLine()
                  .add("old", oldAddress)
                  .add("new", newAddress)
                  .add("verified", verified)
                  .text());
    else if (verified)
        print(QStringLiteral("station %1 is now %2").arg(oldAddress).arg(newAddress));
    if (verified)
        return ExitOk;
    // Going from 1 to 5: if neither address answers and the change got no valid reply, nobody was
    // there, which is no reply. If 1 still answers, or the change was acknowledged but 5 is
    // silent, it is a failed verification.
    if (!atNew && o.kind != ModbusMaster::Outcome::Reply && goneFromOld) {
        error(QStringLiteral("no reply from station %1 at %2 baud").arg(oldAddress).arg(a_.baud));
        return ExitNoReply;
    }
    error(atNew ? QStringLiteral("station %1 still answers too").arg(oldAddress)
                : QStringLiteral("no answer at the new address %1").arg(newAddress));
    return ExitVerify;
}
