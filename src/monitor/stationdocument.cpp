/*
 * Renders a station's last reading, judged state and figures as JSON. line() and row() both take
 * the illuminance from luxText() and times from isoTime(), so the two agree, and lightDocument()
 * supplies the light that row() adds. The reading, figures and light are borrowed, not owned, so
 * they have to stay alive while a rendering is made.
 */
#include "monitor/stationdocument.h"

#include "master/busscheduler.h"
#include "record/lightrecord.h"
#include "sensor/registers.h"
#include "text/agetext.h"

#include <cmath>

namespace {

std::optional<QString> luxText(const Reading& r)
{
    return r.lux ? std::optional<QString>(r.lux->text()) : std::nullopt;
}

QString sinceText(const std::optional<qint64>& sinceMs)
{
    return sinceMs ? isoTime(localTime(*sinceMs)) : QString();
}

// To a tenth; JsonLine rounds every number to three decimals itself.
double toTenth(double v)
{
    return std::round(v * 10) / 10;
}

} // namespace

JsonLine StationDocument::line() const
{
    JsonLine line;
    if (reading) {
        const Reading& r = *reading;
        line.add("time", isoTime(r.time)).add("station", r.station).add("start", r.start);
        line.add("raw", r.registers);
        // Indexes are relative to the first register read: with start 2, registers[1] is register
        // 3. A register without a key appears in raw alone.
        for (qsizetype j = 0; j < r.registers.size(); ++j)
            if (const char* name = registerKey(int(r.start + j)))
                line.add(name, registerValue(int(r.start + j), r.registers[j]));
        // A read that starts past register 0 gets no illuminance key at all, whereas one from 0
        // with lux unset gets the key without a value.
        if (r.start == 0 && !r.registers.isEmpty())
            line.addNumber("illuminance", luxText(r));
        line.addNumber("response_ms", ms);
    } else {
        line.add("station", station);
    }
    if (judged)
        line.add("state", QString::fromLatin1(stateKey(judged->state)))
            .add("state_since", sinceText(judged->sinceMs));
    return line;
}

JsonLine StationDocument::row(const Row& with) const
{
    const StationFigures& f = with.figures;
    // The judged state wins. Without one the figures supply a state, and state_since is left empty
    // because no beginning was recorded for it.
    const StationState state = judged ? judged->state : f.state();
    JsonLine row;
    row.add("station", station)
        .add("state", QString::fromLatin1(stateKey(state)))
        .add("state_text", stateWindowText(state, f.lastHow, with.lineAway))
        .add("state_since", sinceText(judged ? judged->sinceMs : std::nullopt))
        .add("last_reply", f.lastHow ? QString::fromLatin1(replyClassKey(*f.lastHow)) : QString())
        .add("requests", f.requests)
        .add("replies", f.replies)
        .add("no_reply", f.noReply)
        .add("rejected", f.rejected())
        .add("late", f.late);
    if (reading) {
        // Kept in milliseconds for age_s and cut to whole seconds for the text: 12,345 gives
        // 12.345 and ageText(12).
        const qint64 age = reading->time.msecsTo(with.now);
        // value(0) yields 0 for an empty list, where indexing would run out of bounds.
        row.addNumber("illuminance", luxText(*reading))
            .add("illuminance_text", reading->lux ? reading->lux->text() : QString())
            .add("illuminance_raw", qint64(reading->registers.value(0)))
            .addNumber("response_ms", ms)
            .add("last_reading", isoTime(reading->time))
            .addNumber("age_s", double(age) / 1000)
            .add("age_text", ageText(age / 1000));
    } else {
        // The same keys as in the branch above, left empty, so a row keeps its shape before the
        // first reading. A key added there belongs in this list too.
        for (const char* key : {"illuminance", "illuminance_text", "illuminance_raw", "response_ms",
                                "last_reading", "age_s", "age_text"})
            row.add(key, QString());
    }
    // NaN stands for no mean yet; a 0 would read as an instant reply.
    row.addNumber("response_ms_mean", f.times.mean().value_or(std::nan("")));
    // Unlike the reading's keys, the light's are absent altogether when there is no light record.
    if (with.light)
        row.add(lightDocument(*with.light));
    return row;
}

JsonLine lightDocument(const StationLight& l)
{
    JsonLine light;
    // Yesterday's DLI needs a coverage above 0, since a plain 0 would look like a dark day rather
    // than a day without readings. The target and shortfall are NaN without a target for the same
    // reason: a shortfall of 0 would claim it was met.
    light.add("light_source", l.source.name)
        .addNumber("dli_today", l.soFar.dli)
        .addNumber("dli_today_coverage", l.soFar.coverage)
        .add("dli_today_saturated_minutes", qint64(l.soFar.saturatedMinutes))
        .addNumber("lux_hours_today", toTenth(l.todayLight.luxHours()))
        .addNumber("dli_yesterday", l.yesterday.coverage > 0 ? l.yesterday.dli : std::nan(""))
        .addNumber("dli_yesterday_coverage", l.yesterday.coverage)
        .add("dli_yesterday_saturated_minutes", qint64(l.yesterday.saturatedMinutes))
        .addNumber("dli_target", l.soFar.target ? *l.soFar.target : std::nan(""))
        .addNumber("dli_shortfall", l.soFar.target ? l.soFar.shortfall : std::nan(""))
        .add("day_start", isoTime(QDateTime::fromSecsSinceEpoch(l.today.startS)))
        .add("day_ends", isoTime(QDateTime::fromSecsSinceEpoch(l.today.endS)));
    return light;
}
