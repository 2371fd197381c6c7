#pragma once

#include "master/busscheduler.h"
#include "sensor/reading.h"

#include <QHash>
#include <QString>
#include <memory>
#include <optional>

namespace prometheus {
class Registry;
template <typename T> class Family;
class Counter;
class Gauge;
class Histogram;
} // namespace prometheus

// The watch's figures as Prometheus metrics, for /metrics of the watch's HTTP listener:
// whether each station answers (qh74t20_up), its illuminance in lux,
// each register by name, the requests, replies, missing and rejected replies of each
// station, the response times as a histogram, the time of each station's last
// reading, and the log lines lost. Every metric carries the port and the station as
// labels. A station has no illuminance, register or time sample before its first
// reading, and its illuminance is NaN while it is unknown (a decimal point the sensor
// does not have) or the station is away: never a value it did not give.
class Metrics {
public:
    explicit Metrics(const QString& port);
    ~Metrics();

    // The metrics in Prometheus's text format, as they stand now.
    QByteArray exposition() const;
    void reading(const Reading& r, double ms);
    // The station's counts as they stand now.
    void figures(int station, const StationFigures& f);
    // Readings the CSV log could not take, so far.
    void logLinesLost(qint64 total);
    // Whether the line is open, and each time it was opened again after a failure.
    void lineOpen(bool open);
    void lineReopened();
    // A station no longer watched: its series go.
    void forget(int station);
    // A request the Modbus TCP server answered, by how (BusServer::key), and the time a
    // served request waited for the line.
    void served(const char* outcome);
    void servedWait(double ms);

private:
    struct Station;
    Station& station(int n);

    QString port_;
    std::shared_ptr<prometheus::Registry> registry_;
    prometheus::Family<prometheus::Gauge>* lux_;
    prometheus::Family<prometheus::Gauge>* register_;
    prometheus::Family<prometheus::Gauge>* last_;
    prometheus::Family<prometheus::Counter>* requests_;
    prometheus::Family<prometheus::Counter>* replies_;
    prometheus::Family<prometheus::Counter>* noReplies_;
    prometheus::Family<prometheus::Counter>* rejected_;
    prometheus::Family<prometheus::Histogram>* response_;
    prometheus::Family<prometheus::Gauge>* up_;
    prometheus::Counter* logLost_;
    prometheus::Gauge* lineUp_;
    prometheus::Counter* reopened_;
    prometheus::Family<prometheus::Counter>* served_;
    prometheus::Histogram* servedWait_;
    qint64 logLostCounted_ = 0;
    QHash<int, std::shared_ptr<Station>> stations_;
};
