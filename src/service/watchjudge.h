#pragma once

#include "judge/sitejudge.h"
#include "master/busscheduler.h"
#include "monitor/webhooks.h"
#include "service/summary.h"

#include <QObject>
#include <QTimer>
#include <QUrl>
#include <memory>

// The watch's judgement of its stations (SiteJudge): each reading with its station's
// display maximum, each station that went away or the line with them, and time passing
// every second. Each event goes to the webhooks from here and to the watch's other
// outputs through happened, with an id that is the same everywhere: a receiver that
// gets one twice (a webhook tried again, a broker's QoS 1) knows it.
class WatchJudge : public QObject {
    Q_OBJECT
public:
    static constexpr int TickMs = 1000;

    explicit WatchJudge(const BusScheduler& bus, QObject* parent = nullptr);

    // The settings and the webhooks from now on (the start, a reload): what holds stays,
    // said once.
    void setSettings(const SiteJudge::Settings& settings, const QList<WebhookTarget>& webhooks);
    const SiteJudge& judge() const { return judge_; }
    const AlarmWebhooks* webhooks() const { return webhooks_.get(); }
    // An event of another part (a zone's) to the same webhooks: its bot message, its JSON.
    void post(const QString& message, const QString& json)
    {
        if (webhooks_)
            webhooks_->post(message, json);
    }
    // The end: judging stops, and what the webhooks still hold gets up to waitMs on the
    // event loop; drained() says when (at once when there are none).
    void drain(int waitMs);

    // What the summary says of the events: how many, what still holds, what the
    // webhooks took; nothing when there was nothing to judge by or to say.
    std::optional<SummaryFacts::Events> summaryFacts(const QList<int>& stations) const;

    // What is wrong with a station now: {"problem": "ON" or "OFF", "problems": [{"event",
    // "to", "since", "limit"}]}, for the broker's binary sensor.
    QByteArray problemJson(int station) const;

signals:
    // An event, its id, and its JSON with the id.
    void happened(const StationEvent& event, const QString& id, const QString& json);
    // A line for standard error from the webhooks.
    void said(const QString& line);
    void drained();

private:
    void tell(const QList<StationEvent>& events);

    const BusScheduler& bus_;
    SiteJudge judge_;
    std::unique_ptr<AlarmWebhooks> webhooks_;
    QTimer tick_;
    QString run_; // the ids' prefix: this watch's start
    qint64 told_ = 0;
};
