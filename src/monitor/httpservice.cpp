#include "monitor/httpservice.h"

#include "monitor/busboard.h"
#include "monitor/metrics.h"

#include <QFile>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QTcpServer>

namespace {

QByteArray page()
{
    QFile file(QStringLiteral(":/monitor/status.html"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

HttpService::HttpService(const Metrics* metrics, const BusBoard& board, QObject* parent)
    : QObject(parent)
{
    if (metrics)
        server_.route(QStringLiteral("/metrics"), QHttpServerRequest::Method::Get, [metrics] {
            return QHttpServerResponse("text/plain; version=0.0.4; charset=utf-8",
                                       metrics->exposition());
        });
    server_.route(QStringLiteral("/healthz"), QHttpServerRequest::Method::Get, [&board] {
        const auto why = board.unhealthy();
        return why ? QHttpServerResponse("text/plain; charset=utf-8", why->toUtf8() + '\n',
                                         QHttpServerResponse::StatusCode::ServiceUnavailable)
                   : QHttpServerResponse("text/plain; charset=utf-8", "ok\n");
    });
    server_.route(QStringLiteral("/api/stations"), QHttpServerRequest::Method::Get, [&board] {
        return QHttpServerResponse("application/json",
                                   QJsonDocument(board.stations()).toJson(QJsonDocument::Compact));
    });
    server_.route(QStringLiteral("/"), QHttpServerRequest::Method::Get, [] {
        static const QByteArray html = page();
        return QHttpServerResponse("text/html; charset=utf-8", html);
    });
}

bool HttpService::listen(const Endpoint& address, QString* error)
{
    auto* tcp = new QTcpServer(this);
    if (!tcp->listen(address.address(), address.port)) {
        *error = QStringLiteral("cannot listen at %1: %2").arg(address.text(), tcp->errorString());
        delete tcp;
        return false;
    }
    port_ = tcp->serverPort();
    server_.bind(tcp);
    return true;
}
