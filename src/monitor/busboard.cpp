#include "monitor/busboard.h"

#include <QDateTime>
#include <algorithm>
#include <QJsonArray>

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
        s.lastHow = ReplyClass::Reply;
        s.asked = true;
        const qint64 now = uptime_.elapsed();
        readingTimes_.push_back(now);
        while (readingTimes_.front() < now - RateWindowMs)
            readingTimes_.pop_front();
    });
    connect(&bus_, &BusScheduler::missed, this, [this](int station, ReplyClass how) {
        Station& s = stations_[station];
        s.lastHow = how;
        s.asked = true;
    });
}

double BusBoard::readingsPerSecond() const
{
    const qint64 now = uptime_.elapsed();
    const auto recent =
        std::lower_bound(readingTimes_.begin(), readingTimes_.end(), now - RateWindowMs);
    const qint64 window = std::min<qint64>(now, RateWindowMs);
    return window > 0 ? double(readingTimes_.end() - recent) * 1000 / double(window) : 0;
}

int BusBoard::answering() const
{
    int n = 0;
    for (int station : bus_.settings().stations)
        n += bus_.figures(station).answering() ? 1 : 0;
    return n;
}

QJsonObject BusBoard::stations() const
{
    const QDateTime now = QDateTime::currentDateTime();
    QJsonArray rows;
    for (int station : bus_.settings().stations) {
        const StationFigures& f = bus_.figures(station);
        const Station s = stations_.value(station);
        QJsonObject row{{"station", station},
                        {"state", f.answering()   ? "answering"
                                  : f.everAnswered ? "away"
                                                   : "never"},
                        {"last_reply", s.asked ? replyClassKey(s.lastHow) : QJsonValue()},
                        {"requests", f.requests},
                        {"replies", f.replies},
                        {"no_reply", f.noReply},
                        {"rejected", f.rejected()},
                        {"late", f.late}};
        if (s.last) {
            row["illuminance"] = s.last->lux ? QJsonValue(s.last->lux->value()) : QJsonValue();
            row["illuminance_text"] = s.last->lux ? QJsonValue(s.last->lux->text()) : QJsonValue();
            row["illuminance_raw"] = s.last->registers.value(0);
            row["response_ms"] = s.lastMs;
            row["last_reading"] = isoTime(s.last->time);
            row["age_s"] = double(s.last->time.msecsTo(now)) / 1000;
        } else {
            for (const char* key : {"illuminance", "illuminance_text", "illuminance_raw",
                                    "response_ms", "last_reading", "age_s"})
                row[key] = QJsonValue();
        }
        row["response_ms_mean"] = orNull(f.times.mean());
        rows << row;
    }
    const QJsonObject bus{{"port", master_.device()},
                          {"baud", master_.baud()},
                          {"line", bus_.lineIsOpen() ? "open" : "away"},
                          {"stations", int(bus_.settings().stations.size())},
                          {"answering", answering()},
                          {"readings_per_second", readingsPerSecond()},
                          {"broker", broker_},
                          {"uptime_s", double(uptime_.elapsed()) / 1000}};
    QJsonObject all{{"bus", bus}, {"stations", rows}};
    if (clients_)
        all["clients"] = clients_();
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
    if (broker_ != QLatin1String("off"))
        line += QStringLiteral(", broker ") + broker_;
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
