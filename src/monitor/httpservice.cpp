/*
 * Maps HTTP paths to answers drawn from the board, the metrics and two files, and passes holds on
 * to a callback. Routes are set up in the constructor, so they exist before listen attaches a
 * socket. Plain paths compute their answer within the request; history keeps the responder until
 * the reader calls back, and a hold has a route of its own because it is a POST. GET and HEAD
 * share one path through the code, parting only when the answer is written.
 */
#include "monitor/httpservice.h"

#include "monitor/busboard.h"
#include "monitor/lightdocuments.h"
#include "monitor/metrics.h"
#include "server/listener.h"
#include "text/jsonline.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>
#include <QTcpSocket>
#include <memory>

namespace {

QByteArray page()
{
    QFile file(QStringLiteral(":/monitor/status.html"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A browser's keep-alive between the page's updates is a few seconds at most.
constexpr int IdleMs = 10'000;
// A hold's body is a line of JSON.
constexpr qsizetype MostHoldBytes = 1024;

} // namespace

// The handlers keep references to the metrics and the board, so both must outlive this service.
HttpService::HttpService(const Metrics& metrics, const BusBoard& board, QObject* parent)
    : QObject(parent)
{
    serve(QStringLiteral("/metrics"), [&metrics](const QHttpServerRequest&) {
        return Answer{"text/plain; version=0.0.4; charset=utf-8", metrics.exposition()};
    });
    serve(QStringLiteral("/healthz"), [&board](const QHttpServerRequest&) {
        const auto why = board.unhealthy();
        // A reason means 503, so a probe can go by the status alone while a person reads why in
        // the body.
        return why ? Answer{"text/plain; charset=utf-8", why->toUtf8() + '\n',
                            QHttpServerResponder::StatusCode::ServiceUnavailable}
                   : Answer{"text/plain; charset=utf-8", "ok\n"};
    });
    serve(QStringLiteral("/api/stations"), [&board](const QHttpServerRequest&) {
        return Answer{"application/json", board.documentJson()};
    });
    serve(QStringLiteral("/api/zones"), [&board](const QHttpServerRequest&) {
        return Answer{"application/json", board.zonesJson()};
    });
    using Method = QHttpServerRequest::Method;
    // Registered directly, since serve would refuse a POST. Taking every known method lets a wrong
    // one reach this handler and get a 405 with Allow. The placeholder passes the zone on:
    // /api/zones/east/hold gives "east".
    server_.route(
        QStringLiteral("/api/zones/<arg>/hold"), Method::AnyKnown,
        [this](const QString& zone, const QHttpServerRequest& request,
               QHttpServerResponder&& responder) {
            if (request.method() != Method::Post) {
                responder.write(QByteArray("POST only\n"),
                                {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "POST"}},
                                QHttpServerResponder::StatusCode::MethodNotAllowed);
                return;
            }
            const Answer a = hold(zone, request);
            // A 401 has to name the scheme the client should use, so it alone carries the extra
            // header.
            if (a.status == QHttpServerResponder::StatusCode::Unauthorized)
                responder.write(a.body, {{"Content-Type", a.type}, {"WWW-Authenticate", "Bearer"}},
                                a.status);
            else
                responder.write(a.body, {{"Content-Type", a.type}}, a.status);
        });
    // What is wrong is told by status: 404 without a record or a way to open it, 400 for a query
    // that doesn't parse, 500 when the read itself fails. The first two reply at once and start no
    // read.
    serveLater(QStringLiteral("/api/history"), [this, &board](const QHttpServerRequest& request,
                                                              const Reply& reply) {
        auto wrong = [](const QString& why, QHttpServerResponder::StatusCode status) {
            return Answer{"application/json",
                          QJsonDocument(QJsonObject{{"error", why}}).toJson(QJsonDocument::Compact),
                          status};
        };
        const LightRecord* record = board.record();
        if (!record || !board.recordReader()) {
            reply(wrong(QStringLiteral("no light record is kept: watch --history PATH keeps one"),
                        QHttpServerResponder::StatusCode::NotFound));
            return;
        }
        const auto query = historyQuery(request.query(), board.bus().settings().stations);
        if (const QString* why = std::get_if<QString>(&query)) {
            reply(wrong(*why, QHttpServerResponder::StatusCode::BadRequest));
            return;
        }
        // The snapshot is taken here, on the loop, so that the worker never touches the live
        // record; the record's pointer goes along only as part of the cache key. With a cached
        // answer the callback runs before this call returns.
        history_.ask(
            record, board.recordReader(), record->snapshot(), std::get<HistoryQuery>(query),
            QDateTime::currentSecsSinceEpoch(),
            [reply, wrong](const HistoryReader::Answer& answer) {
                if (const QString* why = std::get_if<QString>(&answer))
                    reply(wrong(*why, QHttpServerResponder::StatusCode::InternalServerError));
                else
                    reply(Answer{"application/json", std::get<QByteArray>(answer)});
            });
    });
    // The charts' library from its Debian package, so that the page needs no internet.
    serve(QStringLiteral("/chart.js"), [](const QHttpServerRequest&) {
        // Opened at each request, so a package installed while the watch runs is found without a
        // restart.
        QFile file(QStringLiteral(QH74T20_CHART_JS));
        if (!file.open(QIODevice::ReadOnly))
            return Answer{"text/plain; charset=utf-8",
                          QStringLiteral("%1: %2 (package libjs-chart.js)\n")
                              .arg(file.fileName(), file.errorString())
                              .toUtf8(),
                          QHttpServerResponder::StatusCode::NotFound};
        return Answer{"text/javascript; charset=utf-8", file.readAll()};
    });
    serve(QStringLiteral("/"), [](const QHttpServerRequest&) {
        // Read at the first request and kept for the life of the process.
        static const QByteArray html = page();
        return Answer{"text/html; charset=utf-8", html};
    });
}

namespace {

using Method = QHttpServerRequest::Method;

// GET and HEAD alone: any other method is told so, and false.
bool allowed(const QHttpServerRequest& request, QHttpServerResponder& responder)
{
    // False means the response has already been written, so the caller must return without writing
    // again.
    if (request.method() == Method::Get || request.method() == Method::Head)
        return true;
    responder.write(QByteArray("GET and HEAD only\n"),
                    {{"Content-Type", "text/plain; charset=utf-8"}, {"Allow", "GET, HEAD"}},
                    QHttpServerResponder::StatusCode::MethodNotAllowed);
    return false;
}

void write(QHttpServerResponder& responder, const HttpService::Answer& a, bool head)
{
    if (!head) {
        responder.write(a.body, {{"Content-Type", a.type}}, a.status);
        return;
    }
    // HEAD: what GET would say, without its body.
    responder.writeStatusLine(a.status);
    // Status line, headers and body must go out in this order. The length is that of the body GET
    // would send: for 1,200 bytes the header says 1200 and no body follows. The empty body ends
    // the headers.
    responder.writeHeader("Content-Type", a.type);
    responder.writeHeader("Content-Length", QByteArray::number(a.body.size()));
    responder.writeBody(QByteArray());
}

} // namespace

void HttpService::serve(const QString& path,
                        std::function<Answer(const QHttpServerRequest&)> answer)
{
    server_.route(path, Method::AnyKnown,
                  [answer](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      if (allowed(request, responder))
                          write(responder, answer(request), request.method() == Method::Head);
                  });
}

void HttpService::serveLater(const QString& path,
                             std::function<void(const QHttpServerRequest&, Reply)> answer)
{
    server_.route(path, Method::AnyKnown,
                  [answer](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      if (!allowed(request, responder))
                          return;
                      // The responder writes to its socket as it finds it: one the client
                      // closed, or the listener timed out, meanwhile is never written to.
                      auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
                      // The responder can only be moved, while a Reply must be copyable, hence the
                      // shared pointer. The QPointer turns null if the socket is deleted, and the
                      // state check covers one that still exists but has closed. Whether it was a
                      // HEAD is noted now, because the request may be gone when the answer comes.
                      const QPointer<QTcpSocket> socket = held->socket();
                      const bool head = request.method() == Method::Head;
                      answer(request, [held, socket, head](const Answer& a) {
                          if (socket && socket->state() == QAbstractSocket::ConnectedState)
                              write(*held, a, head);
                      });
                  });
}

HttpService::Answer HttpService::hold(const QString& zone, const QHttpServerRequest& request) const
{
    using Status = QHttpServerResponder::StatusCode;
    const auto wrong = [](const QString& why, Status status) {
        return Answer{"application/json", JsonLine().add("error", why).utf8(), status};
    };
    // The checks run from who may ask to what is asked, so a caller without the token learns
    // nothing about the body. Both a token and a callback are needed for holds to be open at all.
    if (token_.isEmpty() || !holds_)
        return wrong(QStringLiteral("the API is read-only: no api-token is set in the "
                                    "configuration file"),
                     Status::Forbidden);
    if (!bearerMatches(request.value("Authorization"), token_))
        return wrong(QStringLiteral("a hold needs the API's bearer token"), Status::Unauthorized);
    // 1,024 bytes still pass and 1,025 are refused, before any parsing.
    if (request.body().size() > MostHoldBytes)
        return wrong(QStringLiteral("the body is too long for a hold"), Status::PayloadTooLarge);
    const auto asked = parseHoldRequest(request.body());
    if (const QString* why = std::get_if<QString>(&asked))
        return wrong(*why, Status::BadRequest);
    // From here the callback decides, and its status goes to the client as it is.
    return holds_(zone, std::get<HoldRequest>(asked));
}

bool HttpService::listen(const Endpoint& address, QString* error)
{
    // Half the bound free before more are taken in: a flood's backlog fits then.
    auto* tcp = new Listener(MostConnections, IdleMs, this, MostConnections / 2);
    // The server must already be listening when it is bound. On failure the error text is read
    // before the listener is deleted; otherwise it would stay as a child of this service until the
    // end.
    if (!tcp->listen(address.address(), address.port)) {
        *error = QStringLiteral("cannot listen at %1: %2").arg(address.text(), tcp->errorString());
        delete tcp;
        return false;
    }
    // Asked of the socket and not copied from the address, so that port 0 yields the port the
    // system chose.
    port_ = tcp->serverPort();
    server_.bind(tcp);
    return true;
}
