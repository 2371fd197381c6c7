#pragma once

#include "line/endpoint.h"

#include <QHttpServer>
#include <QObject>
#include <optional>

class BusBoard;
class Metrics;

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
    bool listen(const Endpoint& address, QString* error);
    quint16 port() const { return port_; }

private:
    QHttpServer server_;
    quint16 port_ = 0;
};
