#pragma once

#include "master/busscheduler.h"
#include "sensor/reading.h"

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QJsonArray>
#include <deque>
#include <functional>
#include <optional>

// What the bus looks like now, for those who ask from outside the watch: the status
// page and its API, the health check and the service manager's status line. It
// follows the bus scheduler's signals and reads its figures; the broker's state is
// told to it.
class BusBoard : public QObject {
    Q_OBJECT
public:
    // How many rounds a bus may go without a reading and still be healthy.
    static constexpr int HealthyRounds = 3;
    // The window of readings a second.
    static constexpr int RateWindowMs = 10'000;

    BusBoard(BusScheduler& bus, const ModbusMaster& master, QObject* parent = nullptr);

    // "connected", "away", or "off" when no broker is asked for.
    void setBroker(const QString& state) { broker_ = state; }
    // The clients of the watch's Modbus TCP server, when it serves one.
    void setClients(std::function<QJsonArray()> clients) { clients_ = std::move(clients); }

    // /api/stations: a row per station (address, illuminance in lux and raw, state, the
    // last reply's class, response time, time and age of the last reading, requests,
    // replies, no reply, rejected), and the bus (port, baud rate, line, readings a
    // second, broker, uptime).
    QJsonObject stations() const;
    // Why the bus is not healthy; nothing while the line is open and a station gave a
    // reading within the last HealthyRounds rounds.
    std::optional<QString> unhealthy() const;
    // "30 stations, 29 answering, 12.4 readings/s, broker connected".
    QString statusLine() const;
    double readingsPerSecond() const;
    int answering() const;

private:
    // Why the line is not up for requests: being opened, waited for, or away.
    std::optional<QString> lineNotUp() const;

    struct Station {
        std::optional<Reading> last;
        double lastMs = 0;
        ReplyClass lastHow = ReplyClass::NoReply;
        bool asked = false;
    };

    BusScheduler& bus_;
    const ModbusMaster& master_;
    QHash<int, Station> stations_;
    std::deque<qint64> readingTimes_; // ms on the uptime clock, within RateWindowMs
    QElapsedTimer uptime_;
    QString broker_ = QStringLiteral("off");
    std::function<QJsonArray()> clients_;
};
