#pragma once

#include "master/busscheduler.h"
#include "monitor/historyreader.h"
#include "monitor/mqttsettings.h"
#include "monitor/ratewindow.h"
#include "monitor/stationdocument.h"
#include "monitor/zoneview.h"
#include "record/lightrecord.h"
#include "sensor/reading.h"
#include "sensor/registers.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <array>
#include <optional>

class BusServer;
class SiteJudge;
class AlarmWebhooks;

// What the bus looks like now, for those who ask from outside the watch: the status
// page and its API, the health check, the metrics and the service manager's status
// line. It follows the bus scheduler's signals and reads its figures, so that each of
// them says the same; the broker's state is told to it.
class BusBoard : public QObject {
    Q_OBJECT
public:
    // How many rounds a bus may go without a reading and still be healthy.
    static constexpr int HealthyRounds = 3;

    // What the board keeps of a station: its last reading, and each register as it was
    // last read, whichever reading read it.
    struct Station {
        std::optional<Reading> last;
        double lastMs = 0;
        std::array<std::optional<quint16>, RegisterCount> registers;
    };

    BusBoard(BusScheduler& bus, const ModbusMaster& master, QObject* parent = nullptr);

    void setBroker(BrokerState state)
    {
        broker_ = state;
        touch();
    }
    BrokerState broker() const { return broker_; }
    // The watch's Modbus TCP server, whose clients the page lists.
    void setServer(const BusServer* server)
    {
        server_ = server;
        touch();
    }
    const BusServer* server() const { return server_; }
    // The watch's light record, whose daily light integrals the rows carry; none without.
    // The light record, and how a reader off the loop opens its file of its own.
    void setRecord(const LightRecord* record, HistoryReader::Opener reader = {})
    {
        record_ = record;
        reader_ = std::move(reader);
        touch();
    }
    const LightRecord* record() const { return record_; }
    const HistoryReader::Opener& recordReader() const { return reader_; }
    // How the watch judges its stations, and where it sends their events; with a judge,
    // a station that answers may be frozen or saturated, and the document lists what is
    // wrong.
    void setJudge(const SiteJudge* judge, const AlarmWebhooks* webhooks)
    {
        judge_ = judge;
        webhooks_ = webhooks;
        touch();
    }
    // The site's zones as they stand when asked; none without.
    void setZones(std::function<QList<ZoneView>()> zones) { zones_ = std::move(zones); }
    QList<ZoneView> zones() const { return zones_ ? zones_() : QList<ZoneView>(); }
    // /api/zones: {"zones": [a zone's document (zoneview.h) each], "time"}.
    QByteArray zonesJson() const;
    // Something the document says changed outside the bus (an event, the record written):
    // the next document is made anew.
    void touch() { ++generation_; }
    const SiteJudge* judge() const { return judge_; }
    const AlarmWebhooks* webhooks() const { return webhooks_; }
    // The station's state as judged, and since when (nothing before it was judged).
    StationState stateOf(int station) const;
    std::optional<qint64> stateSinceMs(int station) const;

    // /api/stations: a row per station (address, illuminance in lux and raw, state and
    // its text, the last reply's class, response time, time and age of the last reading,
    // requests, replies, no reply, rejected), the bus (port, baud rate, line, readings a
    // second, broker, uptime) and, when it serves them, the Modbus TCP clients. With a
    // judge, each row's state is as judged with the time it began, and "problems" lists
    // the stations in off-normal or fault, what and since when. With a
    // light record, each row has its light source, its daily light integral so far today
    // and its coverage, yesterday's, its target and shortfall, and when its day ends.
    // Made again only once something changed, or a second has passed for its ages,
    // however often it is asked.
    QByteArray documentJson() const;
    // A station's document as the board knows it, judged with the judge it was given:
    // with reading, that one (which the board may not have been told yet), else its last.
    StationDocument documentOf(int station, const Reading* reading = nullptr, double ms = 0) const;
    // Why the bus is not healthy; nothing while the line is open and a station gave a
    // reading within the last HealthyRounds rounds.
    std::optional<QString> unhealthy() const;
    // "30 stations, 29 answering, 12.4 readings/s, broker connected".
    QString statusLine() const;
    double readingsPerSecond() const;
    int answering() const;
    const Station* station(int n) const;
    // Times the line was opened again after it failed.
    qint64 lineReopened() const { return reopened_; }
    const BusScheduler& bus() const { return bus_; }
    const ModbusMaster& master() const { return master_; }

private:
    JsonLine document() const;
    // Why the line is not up for requests: being opened, waited for, or away.
    std::optional<QString> lineNotUp() const;

    BusScheduler& bus_;
    const ModbusMaster& master_;
    std::function<QList<ZoneView>()> zones_;
    QHash<int, Station> stations_;
    qint64 generation_ = 0; // of what the document says
    mutable qint64 madeOf_ = -1;
    mutable QElapsedTimer madeAt_;
    mutable QByteArray made_;
    RateWindow rate_;
    QElapsedTimer uptime_;
    BrokerState broker_ = BrokerState::Off;
    const BusServer* server_ = nullptr;
    const LightRecord* record_ = nullptr;
    HistoryReader::Opener reader_;
    const SiteJudge* judge_ = nullptr;
    const AlarmWebhooks* webhooks_ = nullptr;
    qint64 reopened_ = 0;
};
