#pragma once

#include "master/busscheduler.h"
#include "monitor/busboard.h"
#include "monitor/httpservice.h"
#include "monitor/metrics.h"
#include "monitor/mqttpublisher.h"
#include "monitor/servicenotifier.h"
#include "server/busserver.h"
#include "service/exitcode.h"
#include "service/watchconfig.h"
#include "service/watchhost.h"
#include "service/watchjudge.h"
#include "service/watchlog.h"
#include "service/watchrecord.h"
#include "service/zonerunner.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <memory>

// "watch": reads the stations of --station again and again over the bus scheduler,
// a round over them every --interval; each reading is printed or logged as it comes,
// published to an MQTT broker and served over HTTP (metrics, health, the stations as
// JSON, a status page with charts) when asked, kept in the site's light record
// (--history) with its daily light integral, and the site's other masters served over
// Modbus TCP. Each station is judged (frozen, saturated, away, its limits), and each
// event goes to the journal, the JSON output, the broker, the webhooks and the record.
// It runs as a service for months: a line that fails is opened again until it is back,
// the queue, the counts, the log and the listener carrying on through it; systemd is
// told it is ready, petted while the rounds go on and given a status line; SIGHUP reads
// the configuration file again. Ctrl-C, SIGTERM or --count readings of each station end
// it with a summary on standard error (summary.h).
//
// The watch only connects the parts: its configuration is one value (WatchConfig), the
// parts read the bus themselves (BusBoard, Metrics, BusServer), and start-up and reload
// are one apply() of a configuration to the running one. The program that runs it (the
// command line) gives it the line, the words' ways out and the signals (WatchHost).
class Watch : public QObject {
    Q_OBJECT
public:
    Watch(WatchHost& host, WatchConfig config);
    // Runs to the end; returns the exit code.
    int run();

private:
    // The one wiring of the parts: start-up is `to` applied to none (from is null), a part
    // that cannot start giving the exit code; a reload applies the file's configuration
    // to the running one, a part that cannot change said and left until the next.
    std::optional<int> apply(const WatchConfig* from, const WatchConfig& to);
    std::optional<int> startServer(const WatchConfig& config);
    std::optional<int> startHttp(const WatchConfig& config);
    std::optional<int> startMqtt(const MqttSettings& settings, const QList<int>& stations);
    void stopMqtt();
    // A publisher no longer the watch's own, left to drain on the event loop.
    void letDrain(std::unique_ptr<MqttPublisher> publisher,
                  std::optional<MqttPublisher::LastWord> word);
    // The end: the webhooks and the brokers get what they still hold, on the event loop.
    void drainOutputs();
    // A reading: to the broker, the light record, the log or standard output.
    void pass(const Reading& reading, double ms);
    // The light record written: each station's light to the broker.
    void publishLight();
    // A station's event: to the journal, the JSON output, the broker and the record.
    void tell(const StationEvent& event, const QString& id, const QString& json);
    void publishProblems();
    // The zones run anew when they changed: what they remember is in the record, and
    // their outputs are read again before anything is written.
    void runZones(const WatchConfig& config);
    // A zone's event: to the journal, the JSON output and the broker.
    void tellZone(const ZoneEvent& event);
    // The zones' states to the broker, and the zones it is to announce and listen for.
    void publishZones();
    void announceZones();
    // A hold of a zone's lamps asked on the broker: 自动, 开 or 关.
    void holdHeard(const QString& zone, const QByteArray& word);
    bool believed(int station) const;
    // A hold asked through the HTTP API: the zone's document, or why not.
    HttpService::Answer holdAsked(const QString& zone, const HoldRequest& request);
    QList<ZoneView> zoneViews() const;
    void lineAway(const QString& reason);
    void tick();
    // SIGHUP: the configuration file read again and what changed applied; a refused
    // one is said and the running one kept.
    void reload();
    void summarize();
    // The station's state in the summary's words, and since when when it is not well.
    QString stateText(int station, bool lineAway) const;

    WatchHost& s_;
    WatchConfig config_;
    BusScheduler bus_;
    BusBoard board_;
    WatchLog log_;
    WatchRecord record_;
    WatchJudge judge_;
    ZoneBroker zoneBroker_; // the publisher as the zones' MQTT switches see it
    std::vector<std::unique_ptr<ZoneRunner>> zones_;
    std::unique_ptr<BusServer> server_;
    std::unique_ptr<Metrics> metrics_;
    std::unique_ptr<HttpService> http_;
    std::unique_ptr<MqttPublisher> mqtt_;
    std::vector<std::unique_ptr<MqttPublisher>> draining_; // a reload's, until drained
    int drainsLeft_ = 0;
    ServiceNotifier notifier_;
    QString lastReopenWhy_; // said when the cause changes, not at every try
    QTimer tick_;           // Ctrl-C, SIGTERM, SIGHUP, the watchdog and the status line
    QTimer zoneTicks_;      // the zones' rules, each second
    QTimer zoneStates_;     // the zones' states to the broker, now and then as well as on events
    QEventLoop loop_;
    int exitCode_ = ExitOk;
};
