// The parts the bus scheduler keeps apart, each without a line: the queue of other
// masters' requests and its credit, and the back-off of a line opened again.

#include "master/backoff.h"
#include "master/linekeeper.h"
#include "master/servedqueue.h"

#include <QTest>

class TestBusParts : public QObject {
    Q_OBJECT
private slots:
    // Clients asking flat out get one transaction for two of the watch's own, after the
    // credit a quiet spell left them; between rounds the line is theirs.
    void oneServedForTwoOwn()
    {
        ServedQueue q;
        auto fill = [&q] {
            while (q.push({1, 3, 0, 0, 0, 1}, [](const ModbusMaster::Outcome&) {}))
                ;
        };
        fill();
        QCOMPARE(q.size(), ServedQueue::Bound);
        int served = 0;
        while (q.mayGo(false)) {
            q.take();
            ++served;
        }
        QCOMPARE(served, int(ServedQueue::MostCredit));
        QString pattern;
        for (int own = 0; own < 12; ++own) {
            fill();
            q.ownEnded();
            pattern += u'o';
            while (q.mayGo(false)) {
                q.take();
                pattern += u's';
            }
        }
        QCOMPARE(pattern, QString("oosoosoosoosoosoos"));
        QVERIFY(!q.mayGo(false));
        QVERIFY(q.mayGo(true));
        fill();
        QCOMPARE(q.takeAll().size(), ServedQueue::Bound);
        QVERIFY(!q.mayGo(true));
    }

    void backoffDoublesToItsLast()
    {
        Backoff b(LineKeeper::FirstReopenMs, LineKeeper::LastReopenMs);
        QList<int> delays;
        for (int i = 0; i < 7; ++i)
            delays << b.next();
        QCOMPARE(delays, QList<int>({1000, 2000, 4000, 8000, 16000, 30000, 30000}));
        b.reset();
        QCOMPARE(b.next(), 1000);
    }
};

QTEST_APPLESS_MAIN(TestBusParts)
#include "tst_busparts.moc"
