#pragma once

#include "judge/event.h"
#include "master/busscheduler.h"
#include "master/responsetimes.h"
#include "monitor/busboard.h"
#include "monitor/webhooks.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

// What /metrics says, as it stands when it is scraped: read then from the bus, its board
// and the Modbus TCP server, never pushed and kept apart, so that the page, the status
// line and the metrics cannot tell different stories.
struct MetricsFacts {
    struct Station {
        const StationFigures* figures = nullptr;
        // Before the station's first reading: no illuminance, register or time sample.
        std::optional<Reading> last;
        std::array<std::optional<quint16>, RegisterCount> registers;
        // With a light record: its day so far and the day before.
        std::optional<StationLight> light;
        // As judged; and each kind of event that holds now.
        StationState state = StationState::Never;
        std::optional<qint64> stateSinceMs;
        QList<StationEvent::Kind> active;
    };
    // With a judge: its events by kind and what they went to; with webhooks, what they
    // took, failed, dropped and hold.
    struct Judged {
        std::vector<std::tuple<const char*, const char*, qint64>> events;
        std::optional<AlarmWebhooks::Counts> webhooks;
    };
    // With a light record: its writes that failed, the minutes waiting for the store
    // and those it had to let go.
    struct Record {
        qint64 writesFailed = 0;
        qint64 minutesWaiting = 0;
        qint64 minutesLost = 0;
    };
    QString port;
    std::map<int, Station> stations;
    bool lineUp = false;
    qint64 lineReopened = 0;
    double readingsPerSecond = 0;
    qint64 logLinesLost = 0;
    // With a Modbus TCP server: the requests it answered by how (BusServer::key), and
    // how long they waited for the line.
    std::optional<std::vector<std::pair<const char*, qint64>>> served;
    const ResponseTimes* servedWait = nullptr;
    std::optional<Record> record;
    std::optional<Judged> judged;
    // The site's zones, and the grow day now falls in, for the starts counted in it.
    QList<ZoneView> zones;
    QDate growDay;
    qint64 nowS = 0;
};

// The facts in Prometheus's text format (promtool clean): whether each station answers
// (qh74t20_up), its illuminance in lux (NaN while unknown or away: never a value it did
// not give), each register by name, the requests, replies, missing and rejected replies
// of each station, the response times as a histogram, the time of each station's last
// reading, the line and the readings a second, the log lines lost, and what the Modbus
// TCP server answered; with a light record, each station's daily light integral today
// and yesterday, its coverage and target, and the record's writes that failed; each
// station's state as judged and the alarms that hold, the events by kind, and what the
// webhooks could not deliver. Every
// series carries the port, and a station's its station.
QByteArray metricsText(const MetricsFacts& facts);

// The facts of a running watch, read from its board (and through it the bus and the
// server) and its log.
class Metrics {
public:
    Metrics(const BusBoard& board, std::function<qint64()> logLinesLost);
    MetricsFacts facts() const;
    QByteArray exposition() const { return metricsText(facts()); }

private:
    const BusBoard& board_;
    std::function<qint64()> logLinesLost_;
};
