// The page's history read off the watch's loop: the read on a thread of its own while
// the loop goes on, many clients asking the same costing one read, a repeated query
// answered from the cache, a failing store said and asked again.

#include "monitor/historyreader.h"
#include "support/memorystore.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>

namespace {

HistoryQuery minutes(int hours)
{
    HistoryQuery q;
    q.every = HistoryQuery::Every::Minute;
    q.span = hours;
    q.stations = {1};
    return q;
}

// A store whose opening waits until the test lets it go, and says on which thread.
struct HeldStore {
    QSemaphore go;
    std::atomic<QThread*> openedOn{nullptr};
    HistoryReader::Opener opener()
    {
        return [this]() -> std::variant<std::unique_ptr<RecordStore>, QString> {
            openedOn = QThread::currentThread();
            go.acquire();
            return std::unique_ptr<RecordStore>(new MemoryStore);
        };
    }
};

} // namespace

class TestHistoryReader : public QObject {
    Q_OBJECT
private slots:
    void readOffTheLoopOnceForMany()
    {
        HeldStore store; // outlives the reader, which waits for its reads as it goes
        HistoryReader reader;
        const int record = 0;
        QList<QString> answers;
        for (int i = 0; i < 20; ++i)
            reader.ask(&record, store.opener(), RecordSnapshot{}, minutes(24), 1'780'000'000,
                       [&answers](const HistoryReader::Answer& a) {
                           answers << QString::fromUtf8(std::get<QByteArray>(a));
                       });
        // The loop goes on while the read waits on its thread.
        bool ticked = false;
        QTimer::singleShot(10, [&ticked] { ticked = true; });
        QTRY_VERIFY(ticked);
        QVERIFY(answers.isEmpty());
        QTRY_VERIFY(store.openedOn.load() != nullptr);
        QVERIFY(store.openedOn.load() != QThread::currentThread());
        store.go.release(100);
        QTRY_COMPARE(answers.size(), 20);
        QVERIFY(answers.first().contains("\"every\":\"minute\""));
        QCOMPARE(reader.reads(), 1);
        // Asked again: from the cache, at once.
        bool cached = false;
        reader.ask(&record, store.opener(), RecordSnapshot{}, minutes(24), 1'780'000'000,
                   [&cached](const HistoryReader::Answer&) { cached = true; });
        QVERIFY(cached);
        QCOMPARE(reader.reads(), 1);
        // Another query, or another record, is read anew.
        const int another = 0;
        reader.ask(&record, store.opener(), RecordSnapshot{}, minutes(12), 1'780'000'000, [](auto&&) {});
        reader.ask(&another, store.opener(), RecordSnapshot{}, minutes(24), 1'780'000'000, [](auto&&) {});
        QCOMPARE(reader.reads(), 3);
    }

    void aStoreThatFailsIsAskedAgain()
    {
        HistoryReader reader;
        const int record = 0;
        auto failing = []() -> std::variant<std::unique_ptr<RecordStore>, QString> {
            return QStringLiteral("the light record x.db is damaged: database disk image is malformed");
        };
        QString said;
        reader.ask(&record, failing, RecordSnapshot{}, minutes(24), 1'780'000'000,
                   [&said](const HistoryReader::Answer& a) { said = std::get<QString>(a); });
        QTRY_VERIFY(!said.isEmpty());
        QVERIFY(said.contains("damaged"));
        said.clear();
        reader.ask(&record, failing, RecordSnapshot{}, minutes(24), 1'780'000'000,
                   [&said](const HistoryReader::Answer& a) { said = std::get<QString>(a); });
        QVERIFY(said.isEmpty()); // not from a cache
        QTRY_VERIFY(!said.isEmpty());
        QCOMPARE(reader.reads(), 2);
    }
};

QTEST_GUILESS_MAIN(TestHistoryReader)
#include "tst_historyreader.moc"
