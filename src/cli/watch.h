#pragma once

#include "cli/session.h"
#include "cli/watchlog.h"
#include "master/busscheduler.h"
#include "monitor/metrics.h"
#include "monitor/mqttpublisher.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>

// "watch": reads the stations of --station again and again over the bus scheduler,
// a round over them every --interval; each reading is printed or logged as it comes,
// and published to an MQTT broker and served as Prometheus metrics when asked.
// Ctrl-C or --count rounds end it with a summary on standard error that counts every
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
    std::optional<int> checkMonitoring();
    std::optional<int> startMonitoring();
    void take(const Reading& reading, double ms);
    void miss(int station);
    void end(int exitCode);
    void summarize();

    Session& s_;
    BusScheduler bus_;
    WatchLog log_;
    std::unique_ptr<MqttPublisher> mqtt_;
    std::unique_ptr<Metrics> metrics_;
    std::optional<MqttSettings> mqttSettings_;
    std::optional<QString> metricsAddress_;
    QTimer interrupt_; // watches for Ctrl-C
    QEventLoop loop_;
    int exitCode_ = ExitOk;
};

// One line of figures, "12 requests, 12 replies, 0 no reply, 0 rejected; response ms
// mean 44.1, p95 45.0", with the kinds of rejection when there were any.
QString figuresLine(const StationFigures& f);
