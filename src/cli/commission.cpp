#include "cli/commands.h"
#include "text/jsonline.h"
#include "cli/plan.h"
#include "cli/session.h"
#include "cli/terminal.h"
#include "logfile/linefile.h"
#include "sensor/registers.h"

#include <QFile>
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
    const PlanRow* row = nullptr;
    QList<Step> steps;
    QString result = QStringLiteral("done");
    int exitCode = ExitOk;

    void fail(const QString& why, int code)
    {
        result = why;
        exitCode = code;
    }
};

class Commissioning {
public:
    Commissioning(Session& s, QList<PlanRow> rows) : s_(s), rows_(std::move(rows)) {}
    int run();

private:
    RowReport runRow(const PlanRow& row);
    bool writeParameters(RowReport& r, int station);
    bool answers(int station) { return s_.askRegister(station, 0).has_value(); }
    bool write(const RowReport& r);
    bool waitForEnter(const PlanRow& row);

    Session& s_;
    QList<PlanRow> rows_;
    LineFile out_;
};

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

} // namespace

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

bool Commissioning::writeParameters(RowReport& r, int station)
{
    for (const auto& [reg, text] : r.row->parameters) {
        const QString name = registerName(reg);
        const Request write =
            parameterWrite(reg - FirstWritableRegister, text, QString::number(station));
        const int wanted = registerValue(reg, quint16(write.frame[4] << 8 | write.frame[5]));
        const std::optional<quint16> held = s_.askRegister(station, reg);
        if (!held) {
            r.steps << RowReport::Step{name, QStringLiteral("no reply")};
            r.fail(QStringLiteral("no reply"), ExitNoReply);
            return false;
        }
        if (registerValue(reg, *held) == wanted) {
            r.steps << RowReport::Step{name, QStringLiteral("unchanged")};
        } else {
            const int failed = s_.writeParameter(station, reg, text);
            const QString how = failed == ExitOk        ? QStringLiteral("written")
                                : failed == ExitVerify  ? QStringLiteral("read back differs")
                                : failed == ExitNoReply ? QStringLiteral("no reply")
                                                        : QStringLiteral("refused");
            r.steps << RowReport::Step{name, how};
            if (failed != ExitOk) {
                r.fail(how, failed);
                return false;
            }
        }
        if (stopped(r))
            return false;
    }
    return true;
}

RowReport Commissioning::runRow(const PlanRow& row)
{
    RowReport r;
    r.row = &row;
    const bool moving = row.newStation && *row.newStation != row.station;
    int at = row.station;
    if (!answers(row.station)) {
        // A run cut short after the move: the sensor already answers at its new address.
        if (moving && answers(*row.newStation)) {
            r.steps << RowReport::Step{QStringLiteral("find"), QStringLiteral("moved earlier")};
            at = *row.newStation;
        } else {
            r.steps << RowReport::Step{QStringLiteral("find"), QStringLiteral("no reply")};
            r.fail(QStringLiteral("no reply"), ExitNoReply);
            return r;
        }
    } else {
        r.steps << RowReport::Step{QStringLiteral("find"), QStringLiteral("found")};
        if (moving && answers(*row.newStation)) {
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
        (void)s_.ask(change.frame);
        s_.master().setRetries(s_.args().retries);
        const bool atNew = answers(*row.newStation);
        const bool atOld = answers(row.station);
        const QString how = atNew && !atOld ? QStringLiteral("done")
                            : atOld         ? QStringLiteral("still at the old address")
                                            : QStringLiteral("no reply at the new address");
        r.steps << RowReport::Step{QStringLiteral("move"), how};
        if (how != QStringLiteral("done"))
            r.fail(QStringLiteral("move failed"), atOld ? ExitVerify : ExitNoReply);
    }
    return r;
}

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
    if (out_.write(line))
        return true;
    s_.error(QStringLiteral("cannot write the report: %1").arg(out_.errorString()));
    return false;
}

int Commissioning::run()
{
    const QString& path = s_.args().report;
    if (!(path.isEmpty() ? out_.openStandardOutput() : out_.open(path, LineFile::Mode::Replace))) {
        s_.error(QStringLiteral("cannot write %1: %2").arg(path, out_.errorString()));
        return ExitFailed;
    }
    if (!s_.args().json && !out_.write(QStringLiteral("line,station,new_station,result,steps")))
        return ExitFailed;
    if (const auto failed = s_.open(s_.args().baud))
        return *failed;
    catchInterrupt();
    int exitCode = ExitOk;
    for (const PlanRow& row : rows_) {
        if (interrupted() || (s_.args().pause && !waitForEnter(row))) {
            exitCode = interrupted() ? ExitInterrupted : exitCode;
            break;
        }
        const RowReport r = runRow(row);
        if (!write(r))
            return ExitFailed;
        if (r.exitCode == ExitOk)
            continue;
        if (exitCode == ExitOk)
            exitCode = r.exitCode;
        if (r.exitCode == ExitInterrupted || !s_.args().keepGoing) {
            exitCode = r.exitCode;
            break;
        }
    }
    if (exitCode == ExitInterrupted)
        s_.error(QStringLiteral("commission cut short by Ctrl-C; the report says what was done"));
    return exitCode;
}

// Gives each sensor of a plan its parameters and then its new address, row by row,
// with a report line for each row; the whole plan is checked before anything is sent.
int commission(Session& s)
{
    QFile file(s.args().file);
    if (!file.open(QIODevice::ReadOnly)) {
        s.error(QStringLiteral("cannot read %1: %2").arg(s.args().file, file.errorString()));
        return ExitUsage;
    }
    const auto plan = readPlan(QString::fromUtf8(file.readAll()));
    if (const QString* why = std::get_if<QString>(&plan)) {
        s.error(QStringLiteral("%1, %2; nothing was written").arg(s.args().file, *why));
        return ExitUsage;
    }
    return Commissioning(s, std::get<QList<PlanRow>>(plan)).run();
}

} // namespace command
