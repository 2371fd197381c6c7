/*
 * Keeps the last reading and registers of each station as the bus scheduler signals them, and
 * renders them as JSON, a health verdict and a status line. Line state and station figures are not
 * copied here but asked of the bus at each rendering. The judge, the recorder and the server may
 * each be null; what they supply is then left out or replaced by a default. documentJson() reuses
 * its last bytes for a short while, where the other texts are made anew on each call.
 */
#include "monitor/busboard.h"

#include "judge/sitejudge.h"
#include "master/stationstate.h"
#include "monitor/lightdocuments.h"
#include "server/busserver.h"
#include "text/agetext.h"

#include <QDateTime>

BusBoard::BusBoard(BusScheduler& bus, const ModbusMaster& master, QObject* parent)
    : QObject(parent), bus_(bus), master_(master)
{
    uptime_.start();
    // With this as the context object, Qt drops the connection when the board is destroyed, so the
    // lambda cannot run on a dead board.
    connect(&bus_, &BusScheduler::reading, this, [this](const Reading& r, double ms) {
        Station& s = stations_[r.station];
        s.last = r;
        s.lastMs = ms;
        // Registers outside the block keep their earlier values, and those past the array are
        // dropped: three registers read from RegisterCount - 2 store two.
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

QByteArray BusBoard::zonesJson() const
{
    // With no recorder, a default DayClock decides which day the current moment belongs to.
    const QDate growDay = (record_ ? record_->settings().clock : DayClock())
                              .dayOf(QDateTime::currentSecsSinceEpoch())
                              .date;
    QList<JsonLine> zones;
    // The this-> is needed because the local list zones hides the method of that name.
    for (const ZoneView& z : this->zones())
        zones << zoneDocument(z, growDay);
    JsonLine json;
    json.add("time", isoTime(QDateTime::currentDateTime())).add("zones", zones);
    return json.utf8();
}

QByteArray BusBoard::documentJson() const
{
    constexpr int MostAgeMs = 1000;
    // The age limit is there because the time and uptime in the document move on without any
    // signal. With generation_ unchanged, a call 400 ms after the last build gets the same bytes
    // and one after 1200 ms a new document. An invalid madeAt_ means nothing has been built yet.
    if (madeOf_ != generation_ || !madeAt_.isValid() || madeAt_.hasExpired(MostAgeMs)) {
        made_ = document().utf8();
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
    // The pointer leads into stations_, so it must not be kept across a reading, which may insert
    // a station.
    const auto it = stations_.constFind(n);
    return it == stations_.cend() ? nullptr : &*it;
}

StationState BusBoard::stateOf(int n) const
{
    // Without a judge, or for a station it does not hold, both flags are false and the state rests
    // on the bus figures alone.
    const StationJudge* j = judge_ ? judge_->station(n) : nullptr;
    return judgedState(bus_.figures(n).state(), j && j->isFrozen(), j && j->isSaturated());
}

std::optional<qint64> BusBoard::stateSinceMs(int n) const
{
    const StationJudge* j = judge_ ? judge_->station(n) : nullptr;
    return j ? j->stateSinceMs() : std::nullopt;
}

StationDocument BusBoard::documentOf(int n, const Reading* reading, double ms) const
{
    // A reading passed in goes with the ms passed in; without one, the stored reading brings its
    // own lastMs. Either way doc.reading only points at the reading, so the document must be used
    // while that reading still exists.
    StationDocument doc{n, reading, ms, {}};
    if (!reading)
        if (const Station* s = station(n); s && s->last) {
            doc.reading = &*s->last;
            doc.ms = s->lastMs;
        }
    if (judge_)
        doc.judged = StationDocument::Judged{stateOf(n), stateSinceMs(n)};
    return doc;
}

JsonLine BusBoard::document() const
{
    // Taken once, so that all rows and the document's own time refer to the same moment.
    const QDateTime now = localNow();
    const bool lineAway = !bus_.lineIsOpen();
    QList<JsonLine> rows;
    QList<JsonLine> problems;
    for (int n : bus_.settings().stations) {
        // Declared outside the if because row() is given a pointer to it.
        std::optional<StationLight> light;
        if (record_)
            light = record_->light(n, now.toSecsSinceEpoch());
        // Rows follow the configured stations, so one that has never answered still gets a row,
        // with no reading in it.
        rows << documentOf(n).row({bus_.figures(n), lineAway, now, light ? &*light : nullptr});
        if (const StationJudge* j = judge_ ? judge_->station(n) : nullptr)
            for (const StationJudge::Problem& p : j->problems())
                problems << JsonLine()
                                .add("station", n)
                                .add(p.document(true))
                                .add("event_text", eventKindWindowText(p.kind));
    }
    // Whole seconds for the text only: 61900 ms gives 61 here, while uptime_s keeps the fraction.
    const qint64 up = uptime_.elapsed() / 1000;
    JsonLine bus;
    bus.add("port", master_.device())
        .add("baud", master_.baud())
        .add("line", QString::fromLatin1(lineAway ? "away" : "open"))
        .add("stations", qint64(bus_.settings().stations.size()))
        .add("answering", answering())
        .addNumber("readings_per_second", readingsPerSecond())
        .add("broker", QString::fromLatin1(brokerKey(broker_)))
        .addNumber("uptime_s", double(uptime_.elapsed()) / 1000)
        .add("uptime_text", durationText(up));
    // The gateway's own time, which every time on the page is read in.
    JsonLine all;
    all.add("time", isoTime(now)).add("bus", bus).add("stations", rows);
    // An absent key means there is no judge, which differs from a judge that finds no problems.
    if (judge_)
        all.add("problems", problems);
    if (record_)
        all.add("day_start", record_->settings().clock.start().toString(QStringLiteral("HH:mm")));
    if (server_)
        all.add("clients", server_->clientsDocument());
    return all;
}

std::optional<QString> BusBoard::unhealthy() const
{
    // The line comes first, since silent stations say nothing of their own while it is not up.
    if (const auto why = lineNotUp())
        return *why;
    const auto since = bus_.roundsSinceAnswer();
    if (!since)
        return QStringLiteral("no station has answered yet");
    // Exactly HealthyRounds rounds without an answer still pass; one more does not.
    if (*since > HealthyRounds)
        return QStringLiteral("no station has answered for %1 rounds").arg(*since);
    return std::nullopt;
}

QString BusBoard::statusLine() const
{
    // One station that answers reads "1 station, 1 answering, 0.5 readings/s" before any of the
    // additions below.
    const auto stationCount = bus_.settings().stations.size();
    QString line = QStringLiteral("%1 station%2, %3 answering, %4 readings/s")
                       .arg(stationCount)
                       .arg(stationCount == 1 ? "" : "s")
                       .arg(answering())
                       .arg(readingsPerSecond(), 0, 'f', 1);
    // Opening is tested before lineIsOpen() so that a line still coming up is not reported as
    // away.
    if (bus_.lineState() == LineKeeper::State::Opening)
        line += master_.waitsForPeer() ? QStringLiteral(", waiting for the DTU")
                                       : QStringLiteral(", connecting");
    else if (!bus_.lineIsOpen())
        line += QStringLiteral(", line away");
    if (broker_ != BrokerState::Off)
        line += QStringLiteral(", broker ") + QLatin1String(brokerKey(broker_));
    int wrong = 0;
    // Counts stations, not problems: a station with three problems adds 1.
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
    // Every state other than Up and Opening is told as away, including one added to the enum
    // later.
    default:
        return QStringLiteral("the line %1 is away").arg(master_.device());
    }
}
