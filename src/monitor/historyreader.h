#pragma once

#include "monitor/lightdocuments.h"
#include "record/lightrecord.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <variant>

// The light record read for the page off the watch's loop, so that a page's charts never
// hold up the bus: each query on a bounded pool of threads, each read through a
// read-only connection of its own to the record's file (a connection is its thread's
// alone), and its answer handed back on the loop. A query asked again within CacheMs is
// answered from the last answer; one asked while the same is being read waits for that
// read, so that many clients asking what the page asks cost one read.
class HistoryReader : public QObject {
    Q_OBJECT
public:
    static constexpr int Threads = 2;
    static constexpr int CacheMs = 10'000;

    // A read-only connection to the record's file, or why there is none.
    using Opener = std::function<std::variant<std::unique_ptr<RecordStore>, QString>()>;
    // The document as JSON, or the store's words.
    using Answer = std::variant<QByteArray, QString>;

    explicit HistoryReader(QObject* parent = nullptr);
    ~HistoryReader() override;

    // The query of the record (its identity: a reload's new record asks anew) as its file
    // and what it held in memory give it; done gets the answer on this object's thread.
    void ask(const void* record, const Opener& open, RecordSnapshot snapshot,
             const HistoryQuery& query, qint64 nowS, std::function<void(const Answer&)> done);
    // Reads started, for a test that counts them.
    qint64 reads() const { return reads_; }

private:
    struct Key {
        const void* record;
        HistoryQuery query;
        bool operator==(const Key&) const = default;
    };
    struct Cached {
        Key key;
        Answer answer;
        qint64 atMs;
    };
    struct Waiting {
        Key key;
        QList<std::function<void(const Answer&)>> done;
    };
    void answered(const Key& key, const Answer& answer);

    QThreadPool pool_;
    QList<Cached> cache_;  // a few queries: the page asks two
    QList<Waiting> asked_; // being read
    qint64 reads_ = 0;
};
