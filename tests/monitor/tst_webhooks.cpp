// The events' webhooks without a receiver: what waits is bounded and its drops counted,
// and a URL's password is never said.

#include "monitor/webhooks.h"
#include "support/loopback.h"

#include <QSignalSpy>
#include <QTest>

class TestWebhooks : public QObject {
    Q_OBJECT
private slots:
    // Nobody listens: the first event is on its way (and tried again), the queue holds
    // MostWaiting, and what went past it is counted dropped, never silently lost.
    void boundedAndCounted()
    {
        const int port = freePort();
        AlarmWebhooks hooks({QUrl(QStringLiteral("http://site:s3cret@127.0.0.1:%1/events").arg(port))});
        QSignalSpy said(&hooks, &AlarmWebhooks::said);
        const std::size_t extra = 5;
        for (std::size_t i = 0; i < AlarmWebhooks::MostWaiting + extra; ++i)
            hooks.post(QByteArray::number(qulonglong(i)));
        QTRY_VERIFY(said.size() > 0);
        const AlarmWebhooks::Counts c = hooks.counts();
        QCOMPARE(c.dropped, qint64(extra));
        QCOMPARE(c.waiting, qint64(AlarmWebhooks::MostWaiting));
        QCOMPARE(c.delivered, 0);
        QVERIFY(c.failures >= 1);
        const QString line = said.first().first().toString();
        QVERIFY2(line.contains("site:***@127.0.0.1") && !line.contains("s3cret"), qPrintable(line));
        // A URL taken out by a reload: what waited for it is dropped, and counted.
        hooks.setUrls({});
        QCOMPARE(hooks.counts().dropped, qint64(extra + AlarmWebhooks::MostWaiting));
        QCOMPARE(hooks.counts().waiting, 0);
    }

    void shownMasked_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("password") << "https://u:pw@h.example/a?b=1" << "https://u:***@h.example/a?b=1";
        QTest::newRow("user alone") << "https://u@h.example/" << "https://u@h.example/";
        QTest::newRow("none") << "http://h.example:8080/x" << "http://h.example:8080/x";
    }
    void shownMasked()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(AlarmWebhooks::shown(QUrl(url)), shown);
    }
};

QTEST_GUILESS_MAIN(TestWebhooks)
#include "tst_webhooks.moc"
