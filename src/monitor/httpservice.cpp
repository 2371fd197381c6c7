#include "monitor/httpservice.h"

#include "monitor/busboard.h"
#include "monitor/metrics.h"

#include <QFile>
#include <QHttpServerResponse>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpServer>

namespace {

QByteArray page()
{
    QFile file(QStringLiteral(":/monitor/status.html"));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

} // namespace

QString ListenAddress::text() const
{
    const QString h = host.protocol() == QAbstractSocket::IPv6Protocol
                          ? QStringLiteral("[%1]").arg(host.toString())
                          : host.toString();
    return QStringLiteral("%1:%2").arg(h).arg(port);
}

std::optional<ListenAddress> listenAddress(const QString& value)
{
    static const QRegularExpression form(
        QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]:|([0-9A-Za-z.-]+):)?([0-9]{1,5})$"));
    const QRegularExpressionMatch m = form.match(value.trimmed());
    const int port = m.captured(3).toInt();
    if (!m.hasMatch() || port < 1 || port > 65535)
        return std::nullopt;
    QString host = m.captured(1) + m.captured(2);
    if (host.isEmpty())
        host = QStringLiteral("127.0.0.1");
    else if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    const QHostAddress address(host);
    if (address.isNull())
        return std::nullopt;
    return ListenAddress{address, quint16(port)};
}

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

bool HttpService::listen(const ListenAddress& address, QString* error)
{
    auto* tcp = new QTcpServer(this);
    if (!tcp->listen(address.host, address.port)) {
        *error = QStringLiteral("cannot listen at %1: %2").arg(address.text(), tcp->errorString());
        delete tcp;
        return false;
    }
    port_ = tcp->serverPort();
    server_.bind(tcp);
    return true;
}
