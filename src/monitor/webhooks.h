#pragma once

#include "master/backoff.h"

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

// The stations' events to the site's webhooks: each POSTed as its JSON to every URL, in
// order and one at a time per URL, over Qt Network (https checked against the system's
// certificates). One that is not taken (no connection, a status other than 2xx, no
// answer within TimeoutMs) is tried again after 1, 2, 4 ... 60 s, the rest waiting
// behind it, so that a receiver gets each event once and in order. Each URL's queue
// holds at most MostWaiting events; past it the oldest are dropped, and counted. A URL
// is shown with its password masked, wherever it is shown.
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

    explicit AlarmWebhooks(const QList<QUrl>& urls, QObject* parent = nullptr);
    ~AlarmWebhooks() override;

    void post(const QByteArray& json);
    // The URLs from now on (a reload): the queue of one that stays is kept.
    void setUrls(const QList<QUrl>& urls);
    QList<QUrl> urls() const;
    // Waits up to waitMs for what waits to be taken; what is left is counted waiting.
    void finish(int waitMs);
    Counts counts() const;

    // "https://user:***@host/path": never the password.
    static QString shown(const QUrl& url);

signals:
    // A line for standard error: a webhook that stopped taking events (once per cause),
    // or took them again.
    void said(const QString& line);

private:
    struct Hook {
        explicit Hook(QUrl u) : url(std::move(u)) {}
        QUrl url;
        std::deque<QByteArray> queue;
        QNetworkReply* reply = nullptr;
        QTimer retry;
        Backoff backoff{1000, 60'000};
        QString lastWhy;
        Counts counts;
    };

    void send(Hook& hook);
    void answered(Hook& hook);

    QNetworkAccessManager network_;
    std::vector<std::unique_ptr<Hook>> hooks_;
    Counts gone_; // of URLs a reload took out
};
