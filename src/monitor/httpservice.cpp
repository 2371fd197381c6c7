#include "monitor/httpservice.h"

#include "monitor/busboard.h"
#include "monitor/lightdocuments.h"
#include "monitor/metrics.h"
#include "server/listener.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>

namespace {

QByteArray page()
{
    QFile file(QStringLiteral(":/monitor/status.html"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// A browser's keep-alive between the page's updates is a few seconds at most.
constexpr int IdleMs = 10'000;

} // namespace

HttpService::HttpService(const Metrics& metrics, const BusBoard& board, QObject* parent)
    : QObject(parent)
{
    serve(QStringLiteral("/metrics"), [&metrics](const QHttpServerRequest&) {
        return Answer{"text/plain; version=0.0.4; charset=utf-8", metrics.exposition()};
    });
    serve(QStringLiteral("/healthz"), [&board](const QHttpServerRequest&) {
        const auto why = board.unhealthy();
        return why ? Answer{"text/plain; charset=utf-8", why->toUtf8() + '\n',
                            QHttpServerResponder::StatusCode::ServiceUnavailable}
                   : Answer{"text/plain; charset=utf-8", "ok\n"};
    });
    serve(QStringLiteral("/api/stations"), [&board](const QHttpServerRequest&) {
        return Answer{"application/json",
                      QJsonDocument(board.document()).toJson(QJsonDocument::Compact)};
    });
    serve(QStringLiteral("/api/history"), [&board](const QHttpServerRequest& request) {
        auto wrong = [](const QString& why, QHttpServerResponder::StatusCode status) {
            return Answer{"application/json",
                          QJsonDocument(QJsonObject{{"error", why}}).toJson(QJsonDocument::Compact),
                          status};
        };
        if (!board.record())
            return wrong(QStringLiteral("no light record is kept: watch --history PATH keeps one"),
                         QHttpServerResponder::StatusCode::NotFound);
        const auto query = historyQuery(request.query(), board.bus().settings().stations);
        if (const QString* why = std::get_if<QString>(&query))
            return wrong(*why, QHttpServerResponder::StatusCode::BadRequest);
        const auto document = historyDocument(*board.record(), std::get<HistoryQuery>(query),
                                              QDateTime::currentSecsSinceEpoch());
        if (const QString* why = std::get_if<QString>(&document))
            return wrong(*why, QHttpServerResponder::StatusCode::InternalServerError);
        return Answer{"application/json",
                      QJsonDocument(std::get<QJsonObject>(document)).toJson(QJsonDocument::Compact)};
    });
    // The charts' library from its Debian package, so that the page needs no internet.
    serve(QStringLiteral("/chart.js"), [](const QHttpServerRequest&) {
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
        static const QByteArray html = page();
        return Answer{"text/html; charset=utf-8", html};
    });
}

void HttpService::serve(const QString& path,
                        std::function<Answer(const QHttpServerRequest&)> answer)
{
    using Method = QHttpServerRequest::Method;
    server_.route(path, Method::AnyKnown,
                  [answer](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
                      if (request.method() != Method::Get && request.method() != Method::Head) {
                          responder.write(QByteArray("GET and HEAD only\n"),
                                          {{"Content-Type", "text/plain; charset=utf-8"},
                                           {"Allow", "GET, HEAD"}},
                                          QHttpServerResponder::StatusCode::MethodNotAllowed);
                          return;
                      }
                      const Answer a = answer(request);
                      if (request.method() == Method::Get) {
                          responder.write(a.body, {{"Content-Type", a.type}}, a.status);
                          return;
                      }
                      // HEAD: what GET would say, without its body.
                      responder.writeStatusLine(a.status);
                      responder.writeHeader("Content-Type", a.type);
                      responder.writeHeader("Content-Length", QByteArray::number(a.body.size()));
                      responder.writeBody(QByteArray());
                  });
}

bool HttpService::listen(const Endpoint& address, QString* error)
{
    auto* tcp = new Listener(MostConnections, IdleMs, this);
    if (!tcp->listen(address.address(), address.port)) {
        *error = QStringLiteral("cannot listen at %1: %2").arg(address.text(), tcp->errorString());
        delete tcp;
        return false;
    }
    port_ = tcp->serverPort();
    server_.bind(tcp);
    return true;
}
