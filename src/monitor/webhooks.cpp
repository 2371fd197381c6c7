#include "monitor/webhooks.h"

#include "version/version.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkReply>
#include <QNetworkRequest>

AlarmWebhooks::AlarmWebhooks(const QList<QUrl>& urls, QObject* parent) : QObject(parent)
{
    setUrls(urls);
}

AlarmWebhooks::~AlarmWebhooks()
{
    for (const auto& hook : hooks_)
        if (hook->reply) {
            hook->reply->disconnect(this);
            hook->reply->abort();
        }
}

QString AlarmWebhooks::shown(const QUrl& url)
{
    QUrl masked = url;
    if (!masked.password().isEmpty())
        masked.setPassword(QStringLiteral("***"));
    return masked.toString();
}

QList<QUrl> AlarmWebhooks::urls() const
{
    QList<QUrl> list;
    for (const auto& hook : hooks_)
        list << hook->url;
    return list;
}

void AlarmWebhooks::setUrls(const QList<QUrl>& urls)
{
    std::vector<std::unique_ptr<Hook>> next;
    for (const QUrl& url : urls) {
        auto it = std::find_if(hooks_.begin(), hooks_.end(),
                               [&](const auto& h) { return h && h->url == url; });
        if (it != hooks_.end()) {
            next.push_back(std::move(*it));
            continue;
        }
        auto hook = std::make_unique<Hook>(url);
        hook->retry.setSingleShot(true);
        Hook* h = hook.get();
        connect(&hook->retry, &QTimer::timeout, this, [this, h] { send(*h); });
        next.push_back(std::move(hook));
    }
    for (auto& old : hooks_)
        if (old) {
            gone_.delivered += old->counts.delivered;
            gone_.failures += old->counts.failures;
            gone_.dropped += old->counts.dropped + qint64(old->queue.size());
            if (old->reply) {
                old->reply->disconnect(this);
                old->reply->abort();
            }
        }
    hooks_ = std::move(next);
}

void AlarmWebhooks::post(const QByteArray& json)
{
    for (const auto& hook : hooks_) {
        hook->queue.push_back(json);
        while (hook->queue.size() > MostWaiting) {
            // The oldest waits no more; one on its way stays, and its place with it.
            hook->queue.erase(hook->reply ? std::next(hook->queue.begin()) : hook->queue.begin());
            ++hook->counts.dropped;
        }
        if (!hook->reply && !hook->retry.isActive())
            send(*hook);
    }
}

void AlarmWebhooks::send(Hook& hook)
{
    if (hook.queue.empty() || hook.reply)
        return;
    QNetworkRequest request(hook.url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("qh74t20-cli/" QH74T20_VERSION));
    request.setTransferTimeout(TimeoutMs);
    hook.reply = network_.post(request, hook.queue.front());
    Hook* h = &hook;
    connect(hook.reply, &QNetworkReply::finished, this, [this, h] { answered(*h); });
}

void AlarmWebhooks::answered(Hook& hook)
{
    QNetworkReply* reply = std::exchange(hook.reply, nullptr);
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
        hook.queue.pop_front();
        ++hook.counts.delivered;
        hook.backoff.reset();
        if (!hook.lastWhy.isEmpty()) {
            emit said(QStringLiteral("webhook %1 takes events again").arg(shown(hook.url)));
            hook.lastWhy.clear();
        }
        send(hook);
        return;
    }
    ++hook.counts.failures;
    QString why = status > 0 ? QStringLiteral("HTTP %1").arg(status)
                  : reply->error() == QNetworkReply::OperationCanceledError
                      ? QStringLiteral("no answer within %1 s").arg(TimeoutMs / 1000)
                      : reply->errorString();
    // Qt's words may name the URL, password and all.
    why.replace(hook.url.toString(), shown(hook.url));
    if (const QString password = hook.url.password(); !password.isEmpty())
        why.replace(password, QStringLiteral("***"));
    if (why != hook.lastWhy)
        emit said(
            QStringLiteral(
                "webhook %1 did not take an event (%2); %3 waiting, tried again with back-off")
                .arg(shown(hook.url), why)
                .arg(hook.queue.size()));
    hook.lastWhy = why;
    hook.retry.start(hook.backoff.next());
}

void AlarmWebhooks::finish(int waitMs)
{
    QElapsedTimer waited;
    waited.start();
    auto busy = [this] {
        for (const auto& hook : hooks_)
            if (!hook->queue.empty() && (hook->reply || hook->lastWhy.isEmpty()))
                return true;
        return false;
    };
    while (busy() && waited.elapsed() < waitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

AlarmWebhooks::Counts AlarmWebhooks::counts() const
{
    Counts all = gone_;
    for (const auto& hook : hooks_) {
        all.delivered += hook->counts.delivered;
        all.failures += hook->counts.failures;
        all.dropped += hook->counts.dropped;
        all.waiting += qint64(hook->queue.size());
    }
    return all;
}
