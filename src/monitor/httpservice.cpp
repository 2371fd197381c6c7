#include "monitor/httpservice.h"

#include "monitor/busboard.h"
#include "monitor/metrics.h"
#include "server/listener.h"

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
