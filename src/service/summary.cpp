/*
 * Words the facts a watch has gathered as lines of English, working from its arguments alone. The
 * stations' figures are added up while their own lines are made, so one function words both a
 * station and the total. Each optional part (server, broker, events, webhooks) adds its lines only
 * when it is present.
 */
#include "service/summary.h"

namespace {

QString counted(qint64 n, const char* one, const char* many)
{
    // Only 1 takes the singular: "0 requests", "1 request", "2 requests".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

QString ms(const std::optional<double>& v)
{
    // With nothing measured there is no mean or percentile, and a dash says so where 0.0 would
    // read as a very fast reply.
    return v ? QString::number(*v, 'f', 1) : QStringLiteral("-");
}

} // namespace

QString figuresLine(const StationFigures& f)
{
    QString line =
        QStringLiteral("%1, %2, %3 no reply, %4 rejected")
            .arg(counted(f.requests, "request", "requests"), counted(f.replies, "reply", "replies"))
            .arg(f.noReply)
            .arg(f.rejected());
    if (f.late > 0)
        line += QStringLiteral(", %1 late").arg(f.late);
    if (f.rejected() > 0)
        line += QStringLiteral(" (%1 %2, %3 %4, %5 %6, %7 %8)")
                    .arg(englishText(ReplyClass::BadCrc))
                    .arg(f.badCrc)
                    .arg(englishText(ReplyClass::Foreign))
                    .arg(f.foreign)
                    .arg(englishText(ReplyClass::TooShort))
                    .arg(f.tooShort)
                    .arg(englishText(ReplyClass::Exception))
                    .arg(f.exception);
    return line + QStringLiteral("; response ms mean %1, p95 %2")
                      .arg(ms(f.times.mean()), ms(f.times.percentile(95)));
}

QStringList summaryLines(const SummaryFacts& facts)
{
    QStringList lines;
    StationFigures all;
    for (const SummaryFacts::Station& s : facts.stations) {
        // The figures must be set for every station listed and live through this call; the null
        // default of the field is only a place to fill.
        const StationFigures& f = *s.figures;
        // A single station's line would give the same figures as the total, so it is left out, and
        // its state with it.
        if (facts.stations.size() > 1)
            lines
                << QStringLiteral("station %1: %2; %3").arg(s.station).arg(figuresLine(f), s.state);
        all.requests += f.requests;
        all.late += f.late;
        // The fields added by name around this line must be ones that += leaves alone. One summed
        // in both places would count twice in the total.
        all += f;
        all.times.merge(f.times);
    }
    lines << QStringLiteral("watch: %1; timeout %2 ms").arg(figuresLine(all)).arg(facts.timeoutMs);
    // Judged on the total: one late reply from one station is enough for the advice, which names
    // no station.
    if (all.late > 0)
        lines << QStringLiteral(
                     "watch: %1 came after the timeout of %2 ms; the sensors take longer to "
                     "answer: raise --timeout")
                     .arg(counted(all.late, "reply", "replies"))
                     .arg(facts.timeoutMs);
    if (facts.logLinesLost > 0)
        lines << QStringLiteral("log: %1 not written")
                     .arg(counted(facts.logLinesLost, "line", "lines"));
    if (facts.served) {
        qint64 answered = 0;
        QHash<BusServer::Outcome, qint64> by;
        // The sum takes in every outcome, the busy and refused ones too: 5 replies, 3 from the
        // cache and 1 busy read as "9 requests answered". The hash lets the line below pick the
        // outcomes by name in its own order, and one absent from the list reads as 0.
        for (const auto& [outcome, n] : facts.served->by) {
            answered += n;
            by[outcome] = n;
        }
        using O = BusServer::Outcome;
        // Without a measured wait the last place in the text is filled with nothing, so the line
        // ends after the refused count.
        const auto& p99 = facts.served->waitP99Ms;
        lines
            << QStringLiteral(
                   "serve: %1 answered: %2 from the line, %3 from the cache, %4 exceptions, %5 no "
                   "reply, %6 line away, %7 busy, %8 refused%9")
                   .arg(counted(answered, "request", "requests"))
                   .arg(by.value(O::Reply))
                   .arg(by.value(O::Cached))
                   .arg(by.value(O::Exception))
                   .arg(by.value(O::NoReply))
                   .arg(by.value(O::LineAway))
                   .arg(by.value(O::Busy))
                   .arg(by.value(O::Refused))
                   .arg(p99 ? QStringLiteral("; waited for the line within %1 ms (p99)")
                                  .arg(*p99, 0, 'f', 1)
                            : QString());
    }
    if (facts.mqtt) {
        const SummaryFacts::Mqtt& m = *facts.mqtt;
        lines << QStringLiteral("mqtt: %1 published, %2 queued, %3 dropped, %4 unsent%5")
                     .arg(m.published)
                     .arg(m.queued)
                     .arg(m.dropped)
                     .arg(m.unsent)
                     .arg(m.heldP99Ms ? QStringLiteral("; held by the broker within %1 ms (p99)")
                                            .arg(*m.heldP99Ms, 0, 'f', 1)
                                      : QString());
        // A line of its own after the counts, since a refused login explains why messages stayed
        // queued or unsent.
        if (m.loginRefused)
            lines << QStringLiteral("mqtt: the broker refused the login: %1").arg(*m.loginRefused);
    }
    if (facts.events) {
        const SummaryFacts::Events& e = *facts.events;
        lines << QStringLiteral("events: %1 off-normal, %2 fault, %3 back to normal")
                     .arg(e.offNormal)
                     .arg(e.fault)
                     .arg(e.normal);
        // One line for each condition that still holds, so nothing is added when all is back to
        // normal.
        for (const QString& h : e.holding)
            lines << QStringLiteral("events: %1").arg(h);
        if (e.webhooks)
            lines << QStringLiteral(
                         "webhooks: %1 delivered, %2 tries failed, %3 dropped, %4 unsent")
                         .arg(e.webhooks->delivered)
                         .arg(e.webhooks->failures)
                         .arg(e.webhooks->dropped)
                         .arg(e.webhooks->unsent);
    }
    return lines;
}
