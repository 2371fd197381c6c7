/*
 * Feeds one SiteJudge from the bus scheduler's signals and a timer, and passes on the station
 * events it gives back. Each source ends in tell(), which numbers an event, posts it to the
 * webhooks if there are some, then emits happened with the same id and JSON. The webhooks exist
 * only while setSettings() was last given a target; problemJson() and summaryFacts() just read the
 * state gathered so far.
 */
#include "service/watchjudge.h"

#include "sensor/reading.h"
#include "text/jsonline.h"

#include <QDateTime>

WatchJudge::WatchJudge(const BusScheduler& bus, QObject* parent)
    : QObject(parent), bus_(bus), run_(QString::number(QDateTime::currentMSecsSinceEpoch(), 36))
{
    connect(&bus_, &BusScheduler::reading, this, [this](const Reading& r, double) {
        tell(judge_.reading(r, bus_.displayMaxOf(r.station), steadyNowMs()));
    });
    // A miss alone is no event: the scheduler's figures decide when misses add up to away. Further
    // misses while the station stays away call the judge again.
    connect(&bus_, &BusScheduler::missed, this, [this](int station, ReplyClass) {
        if (bus_.figures(station).state() == StationState::Away)
            tell(judge_.away(station, QDateTime::currentMSecsSinceEpoch()));
    });
    // A line away takes every station that answered with it.
    connect(&bus_, &BusScheduler::lineAway, this, [this] {
        // Read once, so all stations lost with the line carry the same time.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (int station : bus_.settings().stations)
            if (bus_.figures(station).everAnswered)
                tell(judge_.away(station, now));
    });
    connect(&tick_, &QTimer::timeout, this,
            [this] { tell(judge_.tick(QDateTime::currentMSecsSinceEpoch(), steadyNowMs())); });
    tick_.start(TickMs);
}

void WatchJudge::setSettings(const SiteJudge::Settings& settings,
                             const QList<WebhookTarget>& webhooks)
{
    judge_.setSettings(settings);
    if (webhooks.isEmpty()) {
        webhooks_.reset();
        return;
    }
    // The object is kept on a reload, so said is not connected a second time.
    if (webhooks_) {
        webhooks_->setTargets(webhooks);
        return;
    }
    webhooks_ = std::make_unique<AlarmWebhooks>(webhooks);
    connect(webhooks_.get(), &AlarmWebhooks::said, this, &WatchJudge::said);
}

void WatchJudge::drain(int waitMs)
{
    tick_.stop();
    if (!webhooks_) {
        // Emitted before drain() returns: the caller must be connected to drained() by then.
        emit drained();
        return;
    }
    connect(webhooks_.get(), &AlarmWebhooks::drained, this, &WatchJudge::drained);
    webhooks_->drain(waitMs);
}

void WatchJudge::tell(const QList<StationEvent>& events)
{
    for (const StationEvent& e : events) {
        // The count starts at 1 in each run; the start time in front keeps a restart from giving
        // out the same ids again.
        const QString id = QStringLiteral("%1-%2").arg(run_).arg(++told_);
        const QString json = eventJson(e, id);
        if (webhooks_)
            webhooks_->post(e, id, json);
        emit happened(e, id, json);
    }
}

QByteArray WatchJudge::problemJson(int station) const
{
    QList<JsonLine> list;
    if (const StationJudge* j = judge_.station(station))
        for (const StationJudge::Problem& p : j->problems())
            list << p.document();
    return JsonLine()
        .add("problem", list.isEmpty() ? QStringLiteral("OFF") : QStringLiteral("ON"))
        .add("problems", list)
        .utf8();
}

std::optional<SummaryFacts::Events> WatchJudge::summaryFacts(const QList<int>& stations) const
{
    SummaryFacts::Events events;
    using To = StationEvent::To;
    for (StationEvent::Kind kind : EventKinds) {
        events.offNormal += judge_.count(kind, To::OffNormal);
        events.fault += judge_.count(kind, To::Fault);
        events.normal += judge_.count(kind, To::Normal);
    }
    for (int station : stations)
        if (const StationJudge* j = judge_.station(station))
            for (const StationJudge::Problem& p : j->problems())
                events.holding << QStringLiteral("station %1: %2, %3 since %4")
                                      .arg(station)
                                      .arg(eventKindKey(p.kind), eventToKey(p.to),
                                           isoTime(QDateTime::fromMSecsSinceEpoch(p.sinceMs)));
    if (webhooks_) {
        const AlarmWebhooks::Counts c = webhooks_->counts();
        events.webhooks =
            SummaryFacts::Events::Webhooks{c.delivered, c.failures, c.dropped, c.waiting};
    }
    // Nothing only when all three are missing: with alarms set and no event yet, the summary still
    // gets its zeros.
    if (events.offNormal + events.fault + events.normal == 0 && !events.webhooks &&
        judge_.settings().alarms.isEmpty())
        return std::nullopt;
    return events;
}
