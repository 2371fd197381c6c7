#pragma once

#include "cli/session.h"
#include "cli/watchlog.h"
#include "gateway/busserver.h"
#include "master/busscheduler.h"
#include "master/responsetimes.h"
#include "monitor/busboard.h"
#include "monitor/httpservice.h"
#include "monitor/metrics.h"
#include "monitor/mqttpublisher.h"
#include "monitor/servicenotifier.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <memory>

// "watch": reads the stations of --station again and again over the bus scheduler,
// a round over them every --interval; each reading is printed or logged as it comes,
// published to an MQTT broker and served over HTTP (metrics, health, the stations as
// JSON, a status page) when asked. It runs as a service for months: a line that fails
// is opened again until it is back, the queue, the counts, the log and the listener
// carrying on through it; systemd is told it is ready, petted while the rounds go on
// and given a status line; SIGHUP reads the configuration file again. Ctrl-C,
// SIGTERM or --count rounds end it with a summary on standard error that counts every
// frame sent, retries included, by how it ended: for each station, then for all.
class Watch : public QObject {
    Q_OBJECT
public:
    explicit Watch(Session& s);
    // Runs to the end; returns the exit code.
    int run();

private:
    // The site's monitoring, its settings checked before the line is opened and started
    // once it is: the exit code of what is wrong or cannot start, or nothing.
    std::optional<int> checkMonitoring(const CliArgs& a);
    std::optional<int> startMonitoring();
    std::optional<int> startMqtt();
    std::optional<int> startServer();
    static ServeSettings serveSettings(const CliArgs& a);
    BusSettings busSettings(const CliArgs& a) const;
    void take(const Reading& reading, double ms);
    void miss(int station);
    void lineAway(const QString& reason);
    void lineBack();
    void tick();
    // SIGHUP: the configuration file read again and what changed applied; a refused
    // one is said and the running one kept.
    void reload();
    void end(int exitCode);
    void summarize();

    Session& s_;
    BusScheduler bus_;
    BusBoard board_;
    WatchLog log_;
    std::unique_ptr<MqttPublisher> mqtt_;
    std::unique_ptr<Metrics> metrics_;
    std::unique_ptr<HttpService> http_;
    std::unique_ptr<BusServer> server_;
    QHash<BusServer::Outcome, qint64> servedBy_;
    ResponseTimes servedWait_;
    std::optional<Endpoint> serveAddress_;
    ServiceNotifier notifier_;
    std::optional<MqttSettings> mqttSettings_;
    std::optional<Endpoint> httpAddress_;
    QTimer tick_; // Ctrl-C, SIGTERM, SIGHUP, the watchdog and the status line
    QEventLoop loop_;
    int exitCode_ = ExitOk;
};

// One line of figures, "12 requests, 12 replies, 0 no reply, 0 rejected; response ms
// mean 44.1, p95 45.0", with the kinds of rejection when there were any.
QString figuresLine(const StationFigures& f);
