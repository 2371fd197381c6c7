#pragma once

#include "line/endpoint.h"
#include "monitor/historyreader.h"
#include "monitor/zonehold.h"

#include <QByteArray>
#include <QHttpServer>
#include <QObject>
#include <functional>

class BusBoard;
class Listener;
class Metrics;

// The watch's one HTTP listener, read-only but for holds, on the watch's own event loop, so that
// what it serves is the state the loop keeps, with no lock and no copy; the light
// record's history alone is read off the loop (HistoryReader), its answer written when
// it comes:
//   /metrics         Prometheus's text format;
//   /healthz         200 while the line is open and a station answered within the last
//                    rounds, else 503 with the reason;
//   /api/stations    the bus and a row per station, as JSON;
//   /api/history     the light record for the page's charts (lightdocuments.h);
//   /chart.js        the charts' library, from Debian's libjs-chart.js;
//   /                the status page, which shows /api/stations and updates itself.
//   /api/zones       the zones, what each decided and why, its outputs, as JSON;
//   /api/zones/NAME/hold  POST with the bearer token: a person's hold of a zone's output.
// GET and HEAD (the same without its body), POST for a hold alone; any other method 405
// with Allow. Its
// connections are bounded and timed (Listener): a request whole within a few seconds, a
// connection idle as long closed, accepting paused, never stopped, when descriptors run
// out.
class HttpService : public QObject {
    Q_OBJECT
public:
    // At most so many connections at a time.
    static constexpr int MostConnections = 64;

    HttpService(const Metrics& metrics, const BusBoard& board, QObject* parent = nullptr);

    // Listens; false, with why (the address in use), when it cannot.
    bool listen(const Endpoint& address, QString* error);
    quint16 port() const { return port_; }

    // What a path answers.
    struct Answer {
        QByteArray type;
        QByteArray body;
        QHttpServerResponder::StatusCode status = QHttpServerResponder::StatusCode::Ok;
    };
    // Serves path with what answer gives, for GET and HEAD.
    void serve(const QString& path, std::function<Answer(const QHttpServerRequest&)> answer);
    // The same, for an answer that comes later: answer is given the request and what to
    // call with the answer once it has it, on this thread. A client gone meanwhile is
    // given nothing.
    using Reply = std::function<void(const Answer&)>;
    void serveLater(const QString& path,
                    std::function<void(const QHttpServerRequest&, Reply)> answer);
    const HistoryReader& history() const { return history_; }

    // POST /api/zones/NAME/hold, with the bearer token: the hold asked of zone NAME, and
    // what the zone says of it. Without a token (the default) the API stays read-only.
    using Holds = std::function<Answer(const QString& zone, const HoldRequest& request)>;
    void setHolds(QByteArray token, Holds holds)
    {
        token_ = std::move(token);
        holds_ = std::move(holds);
    }

private:
    Answer hold(const QString& zone, const QHttpServerRequest& request) const;

    HistoryReader history_;
    QHttpServer server_;
    quint16 port_ = 0;
    QByteArray token_;
    Holds holds_;
};
