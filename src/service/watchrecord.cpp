/*
 * Keeps the light record in an SQLite store: readings go into a LightRecord that a timer flushes,
 * station events wait in a queue that is written at once and again at each flush, and output rows
 * go straight to the store. The store, the record and the settings are set together by open() and
 * cleared together by close(), so one being there means the others are. Outcomes of writing pass
 * through say(), which speaks only when the cause changes.
 */
#include "service/watchrecord.h"

#include "master/modbusmaster.h"
#include "service/watchhost.h"

#include <QCoreApplication>
#include <QDateTime>

namespace {

// Events a store that cannot be written holds for it; past this the oldest go.
constexpr qsizetype MostEventsWaiting = 10'000;
// Between two steps of pruning, the rounds go on.
constexpr int PruneGapMs = 20;

// Rounded to the nearest second, the sign dropped since the caller says forward or back: 3,725,400
// ms gives 3725 s, so "1 h 2 min 5 s".
QString stepText(qint64 ms)
{
    const qint64 s = (std::abs(ms) + 500) / 1000;
    QString text;
    if (s >= 3600)
        text += QStringLiteral("%1 h ").arg(s / 3600);
    if (s >= 60)
        text += QStringLiteral("%1 min ").arg(s / 60 % 60);
    return text + QStringLiteral("%1 s").arg(s % 60);
}

} // namespace

WatchRecord::WatchRecord(WatchHost& s) : s_(s)
{
    connect(&timer_, &QTimer::timeout, this, &WatchRecord::flush);
    prune_.setSingleShot(true);
    prune_.setInterval(PruneGapMs);
    connect(&prune_, &QTimer::timeout, this, &WatchRecord::pruneStep);
}

WatchRecord::~WatchRecord()
{
    close();
}

std::optional<QString> WatchRecord::open(const std::optional<HistorySettings>& settings,
                                         const QList<int>& stations)
{
    // What the running record still holds is written before anything new is opened; if the opening
    // then fails, no record is kept.
    close();
    if (!settings)
        return std::nullopt;
    auto opened = SqliteStore::open(settings->path, SqliteStore::Access::Write,
                                    QStringLiteral("the watch of %1, pid %2")
                                        .arg(s_.master().device())
                                        .arg(QCoreApplication::applicationPid()));
    if (const QString* why = std::get_if<QString>(&opened))
        return *why;
    store_ = std::move(std::get<std::unique_ptr<SqliteStore>>(opened));
    record_ = std::make_unique<LightRecord>(*store_, settings->light, settings->keepDays);
    if (const auto why = record_->begin(stations, QDateTime::currentSecsSinceEpoch())) {
        // The record goes first because it works on the store by reference. The settings are not
        // set yet, so reader() gives no opener either.
        record_.reset();
        store_.reset();
        return why;
    }
    settings_ = settings;
    timer_.start(FlushMs);
    return std::nullopt;
}

std::optional<QString> WatchRecord::change(const std::optional<HistorySettings>& settings,
                                           const QList<int>& stations)
{
    // With the same path, clock and days kept, the open store stays and only the light settings
    // and stations change. Any other difference, or no settings at all, goes through open(), which
    // closes first.
    if (settings && settings_ && settings->path == settings_->path &&
        settings->light.clock == settings_->light.clock &&
        settings->keepDays == settings_->keepDays) {
        record_->setSettings(settings->light);
        settings_ = settings;
        const auto why = record_->begin(stations, QDateTime::currentSecsSinceEpoch());
        if (why)
            close();
        return why;
    }
    return open(settings, stations);
}

HistoryReader::Opener WatchRecord::reader() const
{
    if (!settings_)
        return {};
    // The path is copied, so the opener needs nothing of this object and each call opens a read
    // connection of its own.
    return [path = settings_->path]() -> std::variant<std::unique_ptr<RecordStore>, QString> {
        auto opened = SqliteStore::open(path, SqliteStore::Access::Read);
        if (QString* why = std::get_if<QString>(&opened))
            return *why;
        return std::unique_ptr<RecordStore>(
            std::move(std::get<std::unique_ptr<SqliteStore>>(opened)));
    };
}

void WatchRecord::close()
{
    timer_.stop();
    prune_.stop();
    // The last try for what waits: events that still cannot be written are dropped by the clear
    // below. The settings go last, as say() needs their path.
    if (record_)
        write();
    events_.clear();
    record_.reset();
    store_.reset();
    settings_.reset();
}

void WatchRecord::reading(const Reading& r, bool saturated)
{
    if (!record_)
        return;
    // A reading without a lux value is passed on as none, not skipped. Wall and steady time go
    // together, which lets a step of the wall clock show.
    record_->reading(r.station, r.time.toMSecsSinceEpoch(),
                     r.lux ? std::optional<double>(r.lux->value()) : std::nullopt, steadyNowMs(),
                     saturated);
    sayClockStep();
}

void WatchRecord::sayClockStep()
{
    if (const auto step = record_->takeClockStep())
        s_.err() << QStringLiteral("watch: the wall clock stepped %1 by %2; the light record "
                                   "holds each reading for the time that passed, not by the clock")
                        .arg(*step > 0 ? QStringLiteral("forward") : QStringLiteral("back"),
                             stepText(*step))
                 << Qt::endl;
}

bool WatchRecord::putOutput(const OutputRow& row)
{
    // False both without a store and on a failed write, so the caller knows the row is not kept;
    // nothing is queued here.
    if (!store_)
        return false;
    const auto why = store_->putOutput(row);
    say(why);
    return !why;
}

void WatchRecord::zoneEvent(const ZoneEvent& e)
{
    if (!store_)
        return;
    const auto word = [&](std::optional<bool> on) {
        return on ? outputStateWord(e.output, *on) : QString();
    };
    say(store_->addZoneEvent(ZoneEventRow{
        e.ms, e.zone, QString::fromLatin1(zoneOutputKey(e.output)),
        QString::fromLatin1(zoneEventKey(e.kind)), word(e.from), word(e.to), e.reason}));
}

void WatchRecord::addOutputMinutes(const QList<OutputMinuteRow>& minutes)
{
    if (store_)
        say(store_->addOutputMinutes(minutes));
}

StoreRows<OutputMinuteRow> WatchRecord::outputMinutes(qint64 fromS, qint64 toS) const
{
    if (!store_)
        return {};
    return store_->outputMinutes(fromS, toS);
}

StoreRows<OutputRow> WatchRecord::outputs() const
{
    if (!store_)
        return {};
    return store_->outputs();
}

void WatchRecord::flush()
{
    if (!record_)
        return;
    write();
    // Emitted even when the write failed, but not for the last write in close().
    emit flushed();
}

void WatchRecord::stationEvent(const StationEvent& e, const QString& id)
{
    if (!store_)
        return;
    events_ << EventRow{id,
                        e.ms,
                        e.station,
                        QString::fromLatin1(eventKindKey(e.kind)),
                        QString::fromLatin1(eventToKey(e.to)),
                        e.value,
                        e.limit,
                        eventLine(e, id)};
    // One event is added at a time, so removing one is enough: the 10,001st pushes out the oldest.
    if (events_.size() > MostEventsWaiting)
        events_.removeFirst();
    // Rare, and each one matters: written at once.
    say(writeEvents());
}

std::optional<QString> WatchRecord::writeEvents()
{
    if (events_.isEmpty())
        return std::nullopt;
    const auto why = store_->addEvents(events_);
    // Cleared only on success, so a failed batch stays in order and is tried again with the next
    // event or flush.
    if (!why)
        events_.clear();
    return why;
}

void WatchRecord::write()
{
    auto why = record_->flush(QDateTime::currentMSecsSinceEpoch(), steadyNowMs());
    sayClockStep();
    // Events are tried only once the light is written, so a single cause is reported for both.
    if (!why)
        why = writeEvents();
    say(why);
    // Pruning waits for a write that worked, and a step already due is not doubled.
    if (!why && !prune_.isActive())
        pruneStep();
}

void WatchRecord::pruneStep()
{
    const auto pruned = record_->prune(QDateTime::currentMSecsSinceEpoch());
    // True means more is left, and the next step follows after 20 ms; on an error the steps stop
    // until a later write starts them again.
    if (const QString* why = std::get_if<QString>(&pruned))
        say(*why);
    else if (std::get<bool>(pruned))
        prune_.start();
}

void WatchRecord::say(const std::optional<QString>& why)
{
    // The same cause three times in a row gives one line, the first success after it one more, and
    // further successes none. The writers share this memory, so a success of one also ends the
    // failure of another.
    if (why && *why != lastWhy_)
        s_.error(
            QStringLiteral("cannot write the light record %1: %2; the readings go on, and what "
                           "waits is written when it can be (tried every minute)")
                .arg(settings_->path, *why));
    else if (!why && !lastWhy_.isEmpty())
        s_.err()
            << QStringLiteral("watch: the light record %1 is written again").arg(settings_->path)
            << Qt::endl;
    lastWhy_ = why.value_or(QString());
}
