#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QObject>
#include <optional>

class BusBoard;
class Metrics;

// Where to listen: "[ADDR:]PORT", a port alone on loopback.
struct ListenAddress {
    QHostAddress host;
    quint16 port = 0;
    QString text() const;
};
std::optional<ListenAddress> listenAddress(const QString& text);

// The watch's one HTTP listener, read-only, on the watch's own event loop, so that
// what it serves is the state the loop keeps, with no lock and no copy:
//   /metrics         Prometheus's text format;
//   /healthz         200 while the line is open and a station answered within the last
//                    rounds, else 503 with the reason;
//   /api/stations    the bus and a row per station, as JSON;
//   /                the status page, which shows /api/stations and updates itself.
class HttpService : public QObject {
    Q_OBJECT
public:
    HttpService(const Metrics* metrics, const BusBoard& board, QObject* parent = nullptr);

    // Listens; false, with why (the address in use), when it cannot.
    bool listen(const ListenAddress& address, QString* error);
    quint16 port() const { return port_; }

private:
    QHttpServer server_;
    quint16 port_ = 0;
};
