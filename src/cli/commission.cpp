/*
 * Sets up a plan's sensors one at a time over the session's port and writes a report line for each
 * row it comes to. commission reads and checks the plan, then Commissioning::run takes in any
 * earlier report, opens the new one, opens the port and walks the rows. A row goes through find,
 * parameter writes and then the move to its new station, and each stage adds a step to the
 * RowReport that write turns into CSV or JSON. readReport must keep understanding what write
 * produces, since a later run can resume from it.
 */
#include "cli/commands.h"
#include "cli/plan.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "logfile/linefile.h"
#include "sensor/registers.h"
#include "text/jsonline.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>
#include <string>

namespace command {

namespace {

// What became of one row: each step in order, and how the row ended.
struct RowReport {
    struct Step {
        QString name;
        QString result;
    };
    // Points into the rows_ of Commissioning, which must outlive the report. write and
    // writeParameters dereference it, so it is set before either is called.
    const PlanRow* row = nullptr;
    QList<Step> steps;
    // takeResume looks for exactly this word, so another wording here would make finished rows run
    // again on a resume.
    QString result = QStringLiteral("done");
    int exitCode = ExitOk;

    // The last call wins. The steps stay as they are, so the report still shows how far the row
    // got.
    void fail(const QString& why, int code)
    {
        result = why;
        exitCode = code;
    }
};

// A row found and then moved gives find=found;move=done, in the order the steps were taken.
QString stepText(const RowReport& r)
{
    QStringList steps;
    for (const RowReport::Step& step : r.steps)
        steps << step.name + u'=' + step.result;
    return steps.join(u';');
}

// Ctrl-C ends the row after the step under way, as stopped.
bool stopped(RowReport& r)
{
    if (!interrupted())
        return false;
    r.fail(QStringLiteral("stopped"), ExitInterrupted);
    return true;
}

// A row of an earlier report: its station, new station and result.
struct Reported {
    int station = 0;
    QString newStation;
    QString result;
};

// The rows of a report, by the plan's line, as CSV or JSON lines; why it is none
// otherwise.
std::variant<QHash<int, Reported>, QString> readReport(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
    // If a report names the same plan line twice, the later row replaces the earlier.
    QHash<int, Reported> rows;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1String("line,")))
            continue;
        if (line.startsWith(u'{')) {
            const QJsonObject o = QJsonDocument::fromJson(raw).object();
            // A null or absent new_station becomes an empty text, just like an empty CSV field, so
            // takeResume can compare both forms alike.
            rows[o["line"].toInt()] = {
                o["station"].toInt(),
                o["new_station"].isDouble() ? QString::number(o["new_station"].toInt()) : QString(),
                o["result"].toString()};
            continue;
        }
        const QStringList f = line.split(u',');
        if (f.size() < 4)
            return QStringLiteral("%1 is not a report of commission").arg(path);
        rows[f[0].toInt()] = {f[1].toInt(), f[2], f[3]};
    }
    return rows;
}

// One run over a plan. rows_ is left unchanged after construction because each RowReport points
// into it, and done_ is filled before the first row so that run can choose between resumedRow and
// runRow.
class Commissioning {
public:
    Commissioning(Session& s, QList<PlanRow> rows) : s_(s), rows_(std::move(rows)) {}
    int run();

private:
    RowReport runRow(const PlanRow& row);
    RowReport resumedRow(const PlanRow& row);
    bool writeParameters(RowReport& r, int station);
    // Whether station answers a read of its illuminance; how it did not, otherwise.
    ModbusMaster::Outcome find(int station) { return s_.readRegister(station, 0).outcome; }
    bool write(const RowReport& r);
    bool waitForEnter(const PlanRow& row);
    std::optional<int> takeResume();

    Session& s_;
    QList<PlanRow> rows_;
    QHash<int, Reported> done_; // rows an earlier run finished, by line
    LineFile out_;
};

bool answered(const ModbusMaster::Outcome& o)
{
    return o.kind == ModbusMaster::Outcome::Reply;
}

} // namespace

// False when standard input is closed or Ctrl-C was pressed; run asks interrupted() again to tell
// the two apart in its message.
bool Commissioning::waitForEnter(const PlanRow& row)
{
    s_.err() << QStringLiteral("line %1: connect the sensor at station %2%3, then press Enter")
                    .arg(row.line)
                    .arg(row.station)
                    .arg(row.newStation ? QStringLiteral(" (to become %1)").arg(*row.newStation)
                                        : QString())
             << Qt::endl;
    std::string answer;
    return bool(std::getline(std::cin, answer)) && !interrupted();
}

// Reads each register before writing it and skips the write when the value is already there, so
// going over a half-finished row again writes only what still differs. The first failure or a
// Ctrl-C ends the row with r already failed, and the caller must then not go on to the move.
bool Commissioning::writeParameters(RowReport& r, int station)
{
    for (const auto& [reg, text] : r.row->parameters) {
        const QString name = registerName(reg);
        const Request write =
            parameterWrite(reg - FirstWritableRegister, text, QString::number(station));
        // Bytes 4 and 5 of a Modbus single-register write hold the value, high byte first: 0x01
        // and 0x2C make 300. Both this and the held value go through registerValue, so they are
        // compared in the same terms.
        const int wanted = registerValue(reg, quint16(write.frame[4] << 8 | write.frame[5]));
        const Session::RegisterRead held = s_.readRegister(station, reg);
        if (!held.value) {
            const QString how = Session::outcomeText(held.outcome);
            r.steps << RowReport::Step{name, how};
            r.fail(how, Session::exitCodeOf(held.outcome));
            return false;
        }
        if (registerValue(reg, *held.value) == wanted) {
            r.steps << RowReport::Step{name, QStringLiteral("unchanged")};
        } else {
            const Session::Written written = s_.writeParameter(station, reg, text);
            r.steps << RowReport::Step{name, written.how};
            if (written.exitCode != ExitOk) {
                r.fail(written.how, written.exitCode);
                return false;
            }
        }
        if (stopped(r))
            return false;
    }
    return true;
}

// For a row from station 1 to 5, silence at 1 and a reply at 5 means the move is already done,
// while replies at both mean that 5 belongs to another sensor. Parameters come before the move, so
// an address changes only once its sensor's settings are in place.
RowReport Commissioning::runRow(const PlanRow& row)
{
    RowReport r;
    r.row = &row;
    const bool moving = row.newStation && *row.newStation != row.station;
    int at = row.station;
    const ModbusMaster::Outcome found = find(row.station);
    if (!answered(found)) {
        // A run cut short after the move: the sensor already answers at its new address.
        if (moving && found.kind == ModbusMaster::Outcome::NoReply &&
            answered(find(*row.newStation))) {
            r.steps << RowReport::Step{QStringLiteral("find"), QStringLiteral("moved earlier")};
            // The parameters are still gone through, now at the new station, and the move below is
            // skipped because at no longer equals row.station.
            at = *row.newStation;
        } else {
            const QString how = Session::outcomeText(found);
            r.steps << RowReport::Step{QStringLiteral("find"), how};
            r.fail(how, Session::exitCodeOf(found));
            return r;
        }
    } else {
        r.steps << RowReport::Step{QStringLiteral("find"), QStringLiteral("found")};
        // Checked before any write, since moving onto a used address would leave two sensors
        // answering to one station.
        if (moving && answered(find(*row.newStation))) {
            r.steps << RowReport::Step{QStringLiteral("move"), QStringLiteral("address taken")};
            r.fail(QStringLiteral("new station taken"), ExitVerify);
            return r;
        }
    }
    if (stopped(r) || !writeParameters(r, at))
        return r;
    if (moving && at == row.station) {
        const Request change =
            changeAddress(QString::number(row.station), QString::number(*row.newStation));
        // Sent once: the reply comes from the new address.
        s_.master().setRetries(0);
        // Apart from an exception, which is a plain refusal, this outcome does not decide the row;
        // the reads of both addresses below do.
        const ModbusMaster::Outcome sent = s_.ask(change.frame);
        s_.master().setRetries(s_.args().retries);
        if (sent.kind == ModbusMaster::Outcome::Exception) {
            const QString how = Session::outcomeText(sent);
            r.steps << RowReport::Step{QStringLiteral("move"), how};
            r.fail(QStringLiteral("move failed"), ExitFailed);
            return r;
        }
        const bool atNew = answered(find(*row.newStation));
        const bool atOld = answered(find(row.station));
        // Done needs a reply at the new address and silence at the old one. A reply at the old
        // address gives ExitVerify, even if the new one answers too, and silence at both gives
        // ExitNoReply.
        const QString how = atNew && !atOld ? QStringLiteral("done")
                            : atOld         ? QStringLiteral("still at the old address")
                                            : QStringLiteral("no reply at the new address");
        r.steps << RowReport::Step{QStringLiteral("move"), how};
        if (how != QStringLiteral("done"))
            r.fail(QStringLiteral("move failed"), atOld ? ExitVerify : ExitNoReply);
    }
    return r;
}

// A row an earlier run finished: its sensor must answer where that run left it.
RowReport Commissioning::resumedRow(const PlanRow& row)
{
    RowReport r;
    r.row = &row;
    // A row from 1 to 5 is looked for at 5, and a row with no new station at its own.
    const int at = row.newStation.value_or(row.station);
    const ModbusMaster::Outcome found = find(at);
    if (answered(found)) {
        r.steps << RowReport::Step{QStringLiteral("resume"), QStringLiteral("done earlier")};
        return r;
    }
    const QString how = Session::outcomeText(found);
    r.steps << RowReport::Step{QStringLiteral("resume"),
                               how + QStringLiteral(" at ") + QString::number(at)};
    r.fail(QStringLiteral("done earlier, but %1 at %2").arg(how).arg(at),
           Session::exitCodeOf(found));
    return r;
}

// Returns false, with the error already shown, when the line cannot be written. The column order
// must match the fields that readReport takes.
bool Commissioning::write(const RowReport& r)
{
    const PlanRow& row = *r.row;
    QString line;
    if (s_.args().json) {
        JsonLine json;
        json.add("line", row.line).add("station", row.station);
        json.addNumber("new_station", row.newStation
                                          ? std::optional<QString>(QString::number(*row.newStation))
                                          : std::nullopt);
        json.add("result", r.result).add("steps", stepText(r));
        line = json.text();
    } else {
        line = QStringLiteral("%1,%2,%3,%4,%5")
                   .arg(row.line)
                   .arg(row.station)
                   .arg(row.newStation ? QString::number(*row.newStation) : QString(), r.result,
                        stepText(r));
    }
    // With the report in a file, whoever connects the sensors sees each row's result.
    if (!s_.args().plan.report.isEmpty() && s_.args().plan.pause)
        s_.err() << QStringLiteral("line %1: %2 (%3)").arg(row.line).arg(r.result, stepText(r))
                 << Qt::endl;
    if (out_.write(line))
        return true;
    s_.error(QStringLiteral("cannot write the report: %1").arg(out_.errorString()));
    return false;
}

// Returns an exit code when the run must not start, and nothing when it may, with or without an
// earlier report.
std::optional<int> Commissioning::takeResume()
{
    const QString& path = s_.args().plan.resume;
    if (path.isEmpty())
        return std::nullopt;
    const auto read = readReport(path);
    if (const QString* why = std::get_if<QString>(&read)) {
        s_.error(*why);
        return ExitUsage;
    }
    const QHash<int, Reported>& reported = std::get<QHash<int, Reported>>(read);
    // Plan rows that the report lacks are left to run in full. A row in both must agree on station
    // and new station, whatever its result, or the whole report is refused.
    for (const PlanRow& row : rows_) {
        const auto it = reported.constFind(row.line);
        if (it == reported.cend())
            continue;
        const QString newStation = row.newStation ? QString::number(*row.newStation) : QString();
        if (it->station != row.station || it->newStation != newStation) {
            s_.error(QStringLiteral("%1 is not a report of this plan: its line %2 is for station "
                                    "%3, the plan's for station %4")
                         .arg(path)
                         .arg(row.line)
                         .arg(it->station)
                         .arg(row.station));
            return ExitUsage;
        }
        // Failed and stopped rows stay out of done_, so runRow takes them from the beginning.
        if (it->result == QLatin1String("done"))
            done_.insert(row.line, *it);
    }
    return std::nullopt;
}

// The order matters: the earlier report is read before the new one is opened for replacing, in
// case both are the same file, and the port is opened last, so a report that cannot be opened
// stops the run before any sensor is asked.
int Commissioning::run()
{
    if (const auto refused = takeResume())
        return *refused;
    const QString& path = s_.args().plan.report;
    if (!(path.isEmpty() ? out_.openStandardOutput() : out_.open(path, LineFile::Mode::Replace))) {
        s_.error(QStringLiteral("cannot write %1: %2").arg(path, out_.errorString()));
        return ExitFailed;
    }
    if (!s_.args().json && !out_.write(QStringLiteral("line,station,new_station,result,steps"))) {
        s_.error(QStringLiteral("cannot write the report: %1").arg(out_.errorString()));
        return ExitFailed;
    }
    if (const auto failed = s_.open(s_.args().baud))
        return *failed;
    catchInterrupt();
    int exitCode = ExitOk;
    // Lives outside the loop because the loop at the end goes on from here with the rows not
    // begun.
    qsizetype next = 0;
    for (; next < rows_.size(); ++next) {
        const PlanRow& row = rows_[next];
        const bool resumed = done_.contains(row.line);
        // Resumed rows are not waited for. Leaving here does not advance next, so this row gets
        // its stopped line from the loop at the end.
        if (interrupted() || (!resumed && s_.args().plan.pause && !waitForEnter(row))) {
            s_.error(interrupted()
                         ? QStringLiteral("commission cut short by Ctrl-C; the report says what "
                                          "was done")
                         : QStringLiteral("commission stopped: standard input closed before "
                                          "line %1; the report says what was done")
                               .arg(row.line));
            exitCode = ExitInterrupted;
            break;
        }
        const RowReport r = resumed ? resumedRow(row) : runRow(row);
        // Ends the run even with keepGoing, because further changes to sensors would go
        // unrecorded.
        if (!write(r))
            return ExitFailed;
        if (r.exitCode == ExitOk)
            continue;
        // With keepGoing the run goes on, but it returns the code of the first row that failed.
        if (exitCode == ExitOk)
            exitCode = r.exitCode;
        if (r.exitCode == ExitInterrupted) {
            s_.error(QStringLiteral("commission cut short by Ctrl-C; the report says what was "
                                    "done"));
            // This row already has its line, and break skips the loop's own increment; without
            // this it would be reported twice.
            ++next;
            break;
        }
        if (!s_.args().plan.keepGoing) {
            exitCode = r.exitCode;
            ++next;
            break;
        }
    }
    // Rows never begun are in the report too, so that it tells the whole plan.
    if (exitCode == ExitInterrupted)
        for (; next < rows_.size(); ++next) {
            RowReport r;
            r.row = &rows_[next];
            r.fail(QStringLiteral("stopped"), ExitInterrupted);
            if (!write(r))
                return ExitFailed;
        }
    return exitCode;
}

// Gives each sensor of a plan its parameters and then its new address, row by row,
// with a report line for each row; the whole plan is checked before anything is sent.
int commission(Session& s)
{
    QFile file(s.args().plan.file);
    if (!file.open(QIODevice::ReadOnly)) {
        s.error(QStringLiteral("cannot read %1: %2").arg(s.args().plan.file, file.errorString()));
        return ExitUsage;
    }
    // Holds either the rows or the reason they were refused. The port is opened only later, in
    // Commissioning::run, so the message that nothing was written holds true.
    const auto plan = readPlan(QString::fromUtf8(file.readAll()));
    if (const QString* why = std::get_if<QString>(&plan)) {
        s.error(QStringLiteral("%1, %2; nothing was written").arg(s.args().plan.file, *why));
        return ExitUsage;
    }
    return Commissioning(s, std::get<QList<PlanRow>>(plan)).run();
}

} // namespace command
