#include "monitor/busboard.h"

#include "judge/sitejudge.h"
#include "master/stationstate.h"
#include "monitor/lightdocuments.h"
#include "server/busserver.h"
#include "text/agetext.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <cmath>

namespace {

QJsonValue orNull(const std::optional<double>& v)
{
    return v ? QJsonValue(*v) : QJsonValue();
}

} // namespace

BusBoard::BusBoard(BusScheduler& bus, const ModbusMaster& master, QObject* parent)
    : QObject(parent), bus_(bus), master_(master)
{
    uptime_.start();
    connect(&bus_, &BusScheduler::reading, this, [this](const Reading& r, double ms) {
        Station& s = stations_[r.station];
        s.last = r;
        s.lastMs = ms;
        for (qsizetype j = 0; j < r.registers.size() && r.start + j < RegisterCount; ++j)
            s.registers[size_t(r.start + j)] = r.registers[j];
        rate_.add(uptime_.elapsed());
        touch();
    });
    connect(&bus_, &BusScheduler::lineBack, this, [this] {
        ++reopened_;
        rate_.restart();
        touch();
    });
    // Each exchange changes a station's figures, as the line's coming and going does.
    connect(&bus_, &BusScheduler::exchanged, this, &BusBoard::touch);
    connect(&bus_, &BusScheduler::lineAway, this, &BusBoard::touch);
    connect(&bus_, &BusScheduler::lineOpened, this, &BusBoard::touch);
}

QByteArray BusBoard::documentJson() const
{
    constexpr int MostAgeMs = 1000;
    if (madeOf_ != generation_ || !madeAt_.isValid() || madeAt_.hasExpired(MostAgeMs)) {
        made_ = QJsonDocument(document()).toJson(QJsonDocument::Compact);
        madeOf_ = generation_;
        madeAt_.start();
    }
    return made_;
}

double BusBoard::readingsPerSecond() const
{
    return rate_.perSecond(uptime_.elapsed(), bus_.lineIsOpen());
}

int BusBoard::answering() const
{
    int n = 0;
    for (int station : bus_.settings().stations)
        n += bus_.figures(station).answering() ? 1 : 0;
    return n;
}

const BusBoard::Station* BusBoard::station(int n) const
{
    const auto it = stations_.constFind(n);
    return it == stations_.cend() ? nullptr : &*it;
}

StationState BusBoard::stateOf(int n) const
{
    const StationJudge* j = judge_ ? judge_->station(n) : nullptr;
    return judgedState(bus_.figures(n).state(), j && j->isFrozen(), j && j->isSaturated());
}

std::optional<qint64> BusBoard::stateSinceMs(int n) const
{
    const StationJudge* j = judge_ ? judge_->station(n) : nullptr;
    return j ? j->stateSinceMs() : std::nullopt;
}

QJsonObject BusBoard::document() const
{
    const QDateTime now = localNow();
    const bool lineAway = !bus_.lineIsOpen();
    QJsonArray rows;
    QJsonArray problems;
    for (int n : bus_.settings().stations) {
        const StationFigures& f = bus_.figures(n);
        const StationState state = stateOf(n);
        const auto since = stateSinceMs(n);
        QJsonObject row{
            {"station", n},
            {"state", stateKey(state)},
            {"state_text", stateWindowText(state, f.lastHow, lineAway)},
            {"state_since", since ? QJsonValue(isoTime(localTime(*since))) : QJsonValue()},
            {"last_reply", f.lastHow ? replyClassKey(*f.lastHow) : QJsonValue()},
            {"requests", f.requests},
            {"replies", f.replies},
            {"no_reply", f.noReply},
            {"rejected", f.rejected()},
            {"late", f.late}};
        const Station* s = station(n);
        if (s && s->last) {
            const qint64 age = s->last->time.msecsTo(now);
            row["illuminance"] = s->last->lux ? QJsonValue(s->last->lux->value()) : QJsonValue();
            row["illuminance_text"] =
                s->last->lux ? QJsonValue(s->last->lux->text()) : QJsonValue();
            row["illuminance_raw"] = s->last->registers.value(0);
            row["response_ms"] =
                orNull(std::isfinite(s->lastMs) ? std::optional<double>(s->lastMs) : std::nullopt);
            row["last_reading"] = isoTime(s->last->time);
            row["age_s"] = double(age) / 1000;
            row["age_text"] = ageText(age / 1000);
        } else {
            for (const char* key : {"illuminance", "illuminance_text", "illuminance_raw",
                                    "response_ms", "last_reading", "age_s", "age_text"})
                row[key] = QJsonValue();
        }
        row["response_ms_mean"] = orNull(f.times.mean());
        if (record_) {
            const QJsonObject light =
                stationLightDocument(record_->light(n, now.toSecsSinceEpoch()));
            for (auto it = light.begin(); it != light.end(); ++it)
                row[it.key()] = it.value();
        }
        rows << row;
        if (const StationJudge* j = judge_ ? judge_->station(n) : nullptr)
            for (const StationJudge::Problem& p : j->problems()) {
                QJsonObject o = p.document();
                o["station"] = n;
                o["event_text"] = eventKindWindowText(p.kind);
                o["limit"] = orNull(p.limit); // null on the page's rows, never missing
                problems << o;
            }
    }
    const qint64 up = uptime_.elapsed() / 1000;
    const QJsonObject bus{
        {"port", master_.device()},           {"baud", master_.baud()},
        {"line", lineAway ? "away" : "open"}, {"stations", int(bus_.settings().stations.size())},
        {"answering", answering()},           {"readings_per_second", readingsPerSecond()},
        {"broker", brokerKey(broker_)},       {"uptime_s", double(uptime_.elapsed()) / 1000},
        {"uptime_text", durationText(up)}};
    // The gateway's own time, which every time on the page is read in.
    QJsonObject all{{"time", isoTime(now)}, {"bus", bus}, {"stations", rows}};
    if (judge_)
        all["problems"] = problems;
    if (record_)
        all["day_start"] = record_->settings().clock.start().toString(QStringLiteral("HH:mm"));
    if (server_)
        all["clients"] = server_->clientsDocument();
    return all;
}

std::optional<QString> BusBoard::unhealthy() const
{
    if (const auto why = lineNotUp())
        return *why;
    const auto since = bus_.roundsSinceAnswer();
    if (!since)
        return QStringLiteral("no station has answered yet");
    if (*since > HealthyRounds)
        return QStringLiteral("no station has answered for %1 rounds").arg(*since);
    return std::nullopt;
}

QString BusBoard::statusLine() const
{
    const auto stationCount = bus_.settings().stations.size();
    QString line = QStringLiteral("%1 station%2, %3 answering, %4 readings/s")
                       .arg(stationCount)
                       .arg(stationCount == 1 ? "" : "s")
                       .arg(answering())
                       .arg(readingsPerSecond(), 0, 'f', 1);
    if (bus_.lineState() == LineKeeper::State::Opening)
        line += master_.waitsForPeer() ? QStringLiteral(", waiting for the DTU")
                                       : QStringLiteral(", connecting");
    else if (!bus_.lineIsOpen())
        line += QStringLiteral(", line away");
    if (broker_ != BrokerState::Off)
        line += QStringLiteral(", broker ") + QLatin1String(brokerKey(broker_));
    int wrong = 0;
    for (int n : bus_.settings().stations)
        if (const StationJudge* j = judge_ ? judge_->station(n) : nullptr)
            wrong += j->problems().isEmpty() ? 0 : 1;
    if (wrong > 0)
        line += QStringLiteral(", %1 in alarm").arg(wrong);
    return line;
}

std::optional<QString> BusBoard::lineNotUp() const
{
    switch (bus_.lineState()) {
    case LineKeeper::State::Up:
        return std::nullopt;
    case LineKeeper::State::Opening:
        return master_.waitsForPeer()
                   ? QStringLiteral("waiting for a DTU to dial in to %1").arg(master_.device())
                   : QStringLiteral("connecting to %1").arg(master_.device());
    default:
        return QStringLiteral("the line %1 is away").arg(master_.device());
    }
}
