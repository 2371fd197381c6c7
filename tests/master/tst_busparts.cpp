// The parts the bus scheduler keeps apart, each without a line: the queue of other
// masters' requests and its credit, and the back-off of a line opened again.

#include "master/backoff.h"
#include "master/busscheduler.h"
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

    // What a station's next request asks for, by the registers watched, whether its point
    // is due, and the reply lengths still overdue from it.
    void readFor_data()
    {
        QTest::addColumn<int>("registers");
        QTest::addColumn<bool>("pointDue");
        QTest::addColumn<QList<qsizetype>>("overdue");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("pointOnly");
        QTest::newRow("the illuminance") << 1 << false << QList<qsizetype>{} << 0 << 1 << false;
        QTest::newRow("all ten") << 10 << false << QList<qsizetype>{} << 0 << 10 << false;
        QTest::newRow("its point due: the maximum and the point") << 1 << true << QList<qsizetype>{} << 8 << 2 << true;
        QTest::newRow("its point among all ten") << 10 << true << QList<qsizetype>{} << 0 << 10 << false;
        // A reply of 2 registers is 9 bytes, of 1 register 7.
        QTest::newRow("that reply overdue: the point alone") << 1 << true << QList<qsizetype>{9} << 9 << 1 << true;
        QTest::newRow("the illuminance's reply overdue: one more") << 1 << false << QList<qsizetype>{7} << 0 << 2 << false;
        QTest::newRow("three registers, overdue: fewer") << 3 << false << QList<qsizetype>{11} << 0 << 2 << false;
        QTest::newRow("all ten overdue: fewer") << 10 << false << QList<qsizetype>{25} << 0 << 9 << false;
    }
    void readFor()
    {
        QFETCH(int, registers);
        QFETCH(bool, pointDue);
        QFETCH(QList<qsizetype>, overdue);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(bool, pointOnly);
        QCOMPARE(::readFor(registers, pointDue, overdue), (BusRead{start, count, pointOnly}));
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
