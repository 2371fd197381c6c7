#pragma once

#include "master/backoff.h"
#include "monitor/webhooktarget.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <memory>
#include <vector>

class QNetworkReply;

// The stations' events to the site's webhooks: each POSTed to every target in the form it
// takes (webhooktarget.h), in order and one at a time per target, over Qt Network (https
// checked against the system's certificates). One that is not taken (no connection, a
// status other than 2xx, a bot that says it did not take it, no answer within
// TimeoutMs) is tried again after 1, 2, 4 ... 60 s, the rest waiting behind it, so that
// a receiver gets each event once and in order. Each target's queue holds at most
// MostWaiting events; past it the oldest are dropped, and counted. A URL is a secret:
// shown as scheme, host and port alone, wherever it is shown.
class AlarmWebhooks : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t MostWaiting = 1000;
    static constexpr int TimeoutMs = 10'000;

    struct Counts {
        qint64 delivered = 0;
        qint64 failures = 0; // tries that were not taken
        qint64 dropped = 0;
        qint64 waiting = 0;
    };

    explicit AlarmWebhooks(const QList<WebhookTarget>& targets, QObject* parent = nullptr);
    ~AlarmWebhooks() override;

    // An event, its id and its JSON.
    void post(const StationEvent& event, const QString& id, const QString& json)
    {
        post(eventMessage(event, id), json);
    }
    // Any event: its message for a group bot, its JSON for the rest.
    void post(const QString& message, const QString& json);
    // The targets from now on (a reload): the queue of one that stays is kept.
    void setTargets(const QList<WebhookTarget>& targets);
    QList<WebhookTarget> targets() const;
    // At the end: up to waitMs (on the event loop, from here on) for what waits to be
    // taken, or to have been refused once; drained() then, what is left counted waiting.
    void drain(int waitMs);
    bool isDrained() const { return drained_; }
    Counts counts() const;

signals:
    // A line for standard error: a webhook that stopped taking events (once per cause),
    // or took them again.
    void said(const QString& line);
    void drained();

private:
    struct Hook {
        explicit Hook(WebhookTarget t) : target(std::move(t)) {}
        WebhookTarget target;
        std::deque<QByteArray> queue;
        QNetworkReply* reply = nullptr;
        QTimer retry;
        Backoff backoff{1000, 60'000};
        QString lastWhy;
        Counts counts;
    };

    void send(Hook& hook);
    void answered(Hook& hook);
    // During a drain: ends it when nothing is on its way any more.
    void drainStep();
    void endDrain();

    QNetworkAccessManager network_;
    std::vector<std::unique_ptr<Hook>> hooks_;
    Counts gone_; // of URLs a reload took out
    QTimer drainDeadline_;
    bool draining_ = false;
    bool drained_ = false;
};
