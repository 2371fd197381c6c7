/*
 * Delivers events by HTTP POST, with a queue, a retry timer and at most one open request per
 * target. post() appends to each queue and calls send() where the target is idle. answered() then
 * either removes the front event and sends the next, or starts the timer that calls send() again.
 * An event stays at the front until it is taken, which keeps the order. All of this runs on the
 * event loop; drain() adds a deadline and drained() goes out once.
 */
#include "monitor/webhooks.h"

#include "version/version.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QNetworkReply>
#include <QNetworkRequest>

AlarmWebhooks::AlarmWebhooks(const QList<WebhookTarget>& targets, QObject* parent) : QObject(parent)
{
    setTargets(targets);
}

AlarmWebhooks::~AlarmWebhooks()
{
    for (const auto& hook : hooks_)
        if (hook->reply) {
            // abort() emits finished, so the reply is disconnected first to keep answered() from
            // running during destruction.
            hook->reply->disconnect(this);
            hook->reply->abort();
        }
}

QList<WebhookTarget> AlarmWebhooks::targets() const
{
    QList<WebhookTarget> list;
    for (const auto& hook : hooks_)
        list << hook->target;
    return list;
}

void AlarmWebhooks::setTargets(const QList<WebhookTarget>& targets)
{
    std::vector<std::unique_ptr<Hook>> next;
    for (const WebhookTarget& target : targets) {
        // A kept target brings its whole Hook: queue, open request, back-off and counts. Only the
        // unique_ptr moves, so the Hook pointers held by the lambdas stay valid. A slot already
        // taken is null, so a target listed twice cannot claim the same Hook again.
        auto it = std::find_if(hooks_.begin(), hooks_.end(),
                               [&](const auto& h) { return h && h->target == target; });
        if (it != hooks_.end()) {
            next.push_back(std::move(*it));
            continue;
        }
        auto hook = std::make_unique<Hook>(target);
        hook->retry.setSingleShot(true);
        Hook* h = hook.get();
        connect(&hook->retry, &QTimer::timeout, this, [this, h] { send(*h); });
        next.push_back(std::move(hook));
    }
    for (auto& old : hooks_)
        if (old) {
            gone_.delivered += old->counts.delivered;
            gone_.failures += old->counts.failures;
            // Events still queued for a removed target count as dropped, so they do not vanish
            // from the totals.
            gone_.dropped += old->counts.dropped + qint64(old->queue.size());
            if (old->reply) {
                // The handler points to a Hook that is destroyed by the assignment below, so it
                // must not run again.
                old->reply->disconnect(this);
                old->reply->abort();
            }
        }
    hooks_ = std::move(next);
}

void AlarmWebhooks::post(const QString& message, const QString& json)
{
    for (const auto& hook : hooks_) {
        hook->queue.push_back(webhookBody(hook->target, message, json));
        // answered() pops the front without looking. Dropping the event being sent would make it
        // pop one that was never sent.
        while (hook->queue.size() > MostWaiting) {
            // The oldest waits no more; one on its way stays, and its place with it.
            hook->queue.erase(hook->reply ? std::next(hook->queue.begin()) : hook->queue.begin());
            ++hook->counts.dropped;
        }
        // During a back-off the new event just waits; sending now would cut the delay short.
        if (!hook->reply && !hook->retry.isActive())
            send(*hook);
    }
}

void AlarmWebhooks::send(Hook& hook)
{
    // answered() calls this after each delivery, so an empty queue is the normal end of a run.
    if (hook.queue.empty() || hook.reply)
        return;
    // Signed as it goes: a bot takes a signature of its own minute only.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One clock reading serves both URL and body, so the two cannot carry different times.
    QNetworkRequest request(webhookUrlAt(hook.target, now));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArrayLiteral("qh74t20-cli/" QH74T20_VERSION));
    request.setTransferTimeout(TimeoutMs);
    hook.reply = network_.post(request, webhookBodyAt(hook.target, hook.queue.front(), now));
    Hook* h = &hook;
    connect(hook.reply, &QNetworkReply::finished, this, [this, h] { answered(*h); });
}

void AlarmWebhooks::answered(Hook& hook)
{
    // Cleared at once, or send() below would take the target for busy.
    QNetworkReply* reply = std::exchange(hook.reply, nullptr);
    // This runs inside the reply's own signal, so it is deleted later and can still be read below.
    reply->deleteLater();
    // 0 when no HTTP status arrived, as after a failed connection; the wording of why relies on
    // that.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool delivered =
        reply->error() == QNetworkReply::NoError && status >= 200 && status < 300;
    // A bot may answer 200 and refuse in the body, so a 2xx alone does not settle it.
    const std::optional<QString> refused =
        delivered ? refusedIn(hook.target, reply->readAll()) : std::nullopt;
    if (delivered && !refused) {
        hook.queue.pop_front();
        ++hook.counts.delivered;
        hook.backoff.reset();
        if (!hook.lastWhy.isEmpty()) {
            emit said(
                QStringLiteral("webhook %1 takes events again").arg(shownUrl(hook.target.url)));
            hook.lastWhy.clear();
        }
        send(hook);
        drainStep();
        return;
    }
    ++hook.counts.failures;
    // A cancelled request here means the transfer timeout, since the aborts made in this class
    // disconnect the reply first.
    QString why = refused      ? *refused
                  : status > 0 ? QStringLiteral("HTTP %1").arg(status)
                  : reply->error() == QNetworkReply::OperationCanceledError
                      ? QStringLiteral("no answer within %1 s").arg(TimeoutMs / 1000)
                      : reply->errorString();
    // Qt's words, and a bot's, may quote the URL: token, signature and all.
    why = maskedIn(maskedIn(why, reply->url()), hook.target.url);
    // Ten answers of HTTP 503 in a row give one line; a change to HTTP 500 gives another.
    if (why != hook.lastWhy)
        emit said(
            QStringLiteral(
                "webhook %1 did not take an event (%2); %3 waiting, tried again with back-off")
                .arg(shownUrl(hook.target.url), why)
                .arg(hook.queue.size()));
    hook.lastWhy = why;
    hook.retry.start(hook.backoff.next());
    drainStep();
}

void AlarmWebhooks::drain(int waitMs)
{
    if (draining_ || drained_)
        return;
    draining_ = true;
    drainDeadline_.setSingleShot(true);
    connect(&drainDeadline_, &QTimer::timeout, this, &AlarmWebhooks::endDrain);
    drainDeadline_.start(waitMs);
    // With nothing to wait for this ends the drain at once, so drained() can be emitted before
    // drain() returns; connect to it beforehand.
    drainStep();
}

void AlarmWebhooks::drainStep()
{
    if (!draining_ || drained_)
        return;
    // A target that refused is not waited for again: its back-off may be a minute.
    for (const auto& hook : hooks_)
        if (!hook->queue.empty() && (hook->reply || hook->lastWhy.isEmpty()))
            return;
    // Reached once each queue is empty or its target sits idle after a refusal.
    endDrain();
}

void AlarmWebhooks::endDrain()
{
    // The deadline and the last answer can both lead here; only the first emits drained().
    if (std::exchange(drained_, true))
        return;
    drainDeadline_.stop();
    emit drained();
}

AlarmWebhooks::Counts AlarmWebhooks::counts() const
{
    // gone_ never holds a waiting count, since setTargets() books leftovers as dropped.
    Counts all = gone_;
    for (const auto& hook : hooks_) {
        all.delivered += hook->counts.delivered;
        all.failures += hook->counts.failures;
        all.dropped += hook->counts.dropped;
        all.waiting += qint64(hook->queue.size());
    }
    return all;
}
