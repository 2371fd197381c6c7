/*
 * Answers history queries from a short-lived cache, from a read already under way, or from a new
 * read on the pool. The cache and the waiting list are touched only on the object's own thread; a
 * worker uses what it captured and queues its answer back.
 */
#include "monitor/historyreader.h"

#include "sensor/reading.h"

#include <QJsonDocument>

namespace {

// Queries kept in the cache, at most: the page asks two, a few pages a few more.
constexpr qsizetype MostCached = 16;

} // namespace

HistoryReader::HistoryReader(QObject* parent) : QObject(parent)
{
    pool_.setMaxThreadCount(Threads);
}

HistoryReader::~HistoryReader()
{
    // Reads not yet started are dropped, then running ones are waited for, since they still use
    // this object to post their answers.
    pool_.clear();
    pool_.waitForDone();
}

void HistoryReader::ask(const void* record, const Opener& open, RecordSnapshot snapshot,
                        const HistoryQuery& query, qint64 nowS,
                        std::function<void(const Answer&)> done)
{
    const Key key{record, query};
    const qint64 now = steadyNowMs();
    // A hit calls done before ask returns. An answer 9,999 ms old still serves; at 10,000 ms it is
    // read anew.
    for (const Cached& c : std::as_const(cache_))
        if (c.key == key && now - c.atMs < CacheMs) {
            done(c.answer);
            return;
        }
    for (Waiting& w : asked_)
        if (w.key == key) {
            w.done << std::move(done);
            return;
        }
    asked_ << Waiting{key, {std::move(done)}};
    ++reads_;
    pool_.start([this, key, open, snapshot = std::move(snapshot), nowS] {
        Answer answer;
        auto opened = open();
        if (const QString* why = std::get_if<QString>(&opened)) {
            answer = *why;
        } else {
            const auto document = historyDocument(*std::get<std::unique_ptr<RecordStore>>(opened),
                                                  snapshot, key.query, nowS);
            if (const QString* why = std::get_if<QString>(&document))
                answer = *why;
            else
                answer =
                    QJsonDocument(std::get<QJsonObject>(document)).toJson(QJsonDocument::Compact);
        }
        QMetaObject::invokeMethod(
            this, [this, key, answer] { answered(key, answer); }, Qt::QueuedConnection);
    });
}

void HistoryReader::answered(const Key& key, const Answer& answer)
{
    // Removing the older answer first keeps one entry per key and puts the new one last, so
    // trimming from the front drops the oldest.
    cache_.removeIf([&key](const Cached& c) { return c.key == key; });
    // A store that failed is asked again next time.
    if (std::holds_alternative<QByteArray>(answer)) {
        cache_ << Cached{key, answer, steadyNowMs()};
        while (cache_.size() > MostCached)
            cache_.removeFirst();
    }
    // The callbacks are taken out of the list before they run, because one of them may call ask
    // again and change it.
    QList<std::function<void(const Answer&)>> done;
    for (qsizetype i = 0; i < asked_.size(); ++i)
        if (asked_[i].key == key) {
            done = std::move(asked_[i].done);
            asked_.removeAt(i);
            break;
        }
    for (const auto& d : done)
        d(answer);
}
