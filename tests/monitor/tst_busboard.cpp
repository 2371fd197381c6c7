// What the board says of the bus, in process over a far end of the test's own: the rate
// of readings, each station's state and its name from the one table, the line away.

#include "monitor/busboard.h"
#include "monitor/httpservice.h"
#include "monitor/metrics.h"
#include "monitor/ratewindow.h"
#include "support/fakeline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

class TestBusBoard : public QObject {
    Q_OBJECT
private slots:
    // Readings a second: right from the first seconds, what a steady stream gives after,
    // falling to 0 within the window once readings stop, 0 while the line is away.
    void rate_data()
    {
        QTest::addColumn<QList<qint64>>("readings"); // ms
        QTest::addColumn<qint64>("now");
        QTest::addColumn<bool>("lineUp");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QList<qint64> twoASecond;
        for (qint64 t = 1000; t <= 30'000; t += 500)
            twoASecond << t;
        QTest::newRow("the first second") << twoASecond.mid(0, 3) << qint64(2050) << true << 1.9 << 2.1;
        QTest::newRow("half a minute on") << twoASecond << qint64(30'100) << true << 1.8 << 2.2;
        QTest::newRow("stopped a window ago") << twoASecond << qint64(35'100) << true << 0.0 << 0.0;
        QTest::newRow("the line away") << twoASecond << qint64(30'100) << false << 0.0 << 0.0;
        QTest::newRow("nothing yet") << QList<qint64>() << qint64(1000) << true << 0.0 << 0.0;
    }

    void rate()
    {
        QFETCH(QList<qint64>, readings);
        QFETCH(qint64, now);
        QFETCH(bool, lineUp);
        QFETCH(double, low);
        QFETCH(double, high);
        RateWindow w;
        for (qint64 t : readings)
            w.add(t);
        const double rate = w.perSecond(now, lineUp);
        QVERIFY2(rate >= low && rate <= high, qPrintable(QString::number(rate)));
    }

    // Each station's state, named from the one table; while the line is away, every
    // station is away and says why, and so do the health check and the status line.
    void statesAndTheLineAway()
    {
        FakeSensors sensors;
        sensors.add(1, 1234);
        auto fake = std::make_unique<FakeLine>(sensors.far());
        FakeLine* line = fake.get();
        ModbusMaster master;
        master.open(std::move(fake), "/dev/ttyUSB7", 9600);
        BusScheduler bus(master);
        BusBoard board(bus, master);
        BusSettings settings;
        settings.stations = {1, 9};
        settings.periodMs = 50;
        settings.reopen = true;
        bus.start(settings);
        auto doc = [&board] { return QJsonDocument::fromJson(board.documentJson()).object(); };
        auto row = [&doc](int i) { return doc()["stations"].toArray().at(i).toObject(); };
        QTRY_COMPARE(row(0)["state"].toString(), QString("answering"));
        QTRY_COMPARE(row(1)["last_reply"].toString(), QString("no_reply"));
        QCOMPARE(row(0)["state_text"].toString(), QString("正常"));
        QCOMPARE(row(0)["illuminance"].toDouble(), 123.4);
        QCOMPARE(row(1)["state"].toString(), QString("never"));
        QCOMPARE(row(1)["state_text"].toString(), QString("无应答"));
        QVERIFY(!board.unhealthy());
        // The reading's line and the page's row are one document: where they share a key,
        // they say the same.
        const QJsonObject read = QJsonDocument::fromJson(board.documentOf(1).line().utf8()).object();
        const QJsonObject same = row(0);
        for (const char* key : {"station", "illuminance", "illuminance_raw", "response_ms"})
            QCOMPARE(read[key], same[key]);
        QCOMPARE(read["time"], same["last_reading"]);

        line->fail("unplugged");
        QTRY_COMPARE(doc()["bus"].toObject()["line"].toString(), QString("away"));
        for (int i : {0, 1}) {
            QCOMPARE(row(i)["state"].toString(), QString(i == 0 ? "away" : "never"));
            QCOMPARE(row(i)["state_text"].toString(), QString("线路断开"));
        }
        QCOMPARE(*board.unhealthy(), QString("the line /dev/ttyUSB7 is away"));
        QVERIFY2(board.statusLine().endsWith("0.0 readings/s, line away"), qPrintable(board.statusLine()));
        QCOMPARE(doc()["bus"].toObject()["readings_per_second"].toDouble(), 0.0);
        bus.stop();
    }

    // The listener in process: each path by GET, HEAD as GET without its body, another
    // method refused with what is allowed, an unknown path not found.
    void theHttpService()
    {
        FakeSensors sensors;
        sensors.add(1, 1234);
        ModbusMaster master;
        master.open(std::make_unique<FakeLine>(sensors.far()), "/dev/ttyUSB7", 9600);
        BusScheduler bus(master);
        BusBoard board(bus, master);
        Metrics metrics(board, [] { return qint64(0); });
        HttpService http(metrics, board);
        QString why;
        QVERIFY2(http.listen(Endpoint{"127.0.0.1", 0}, &why), qPrintable(why));
        BusSettings settings;
        settings.stations = {1};
        settings.periodMs = 50;
        bus.start(settings);
        QNetworkAccessManager net;
        const QString base = QStringLiteral("http://127.0.0.1:%1").arg(http.port());
        auto call = [&](const QByteArray& method, const QString& path) {
            const QNetworkRequest request(QUrl(base + path));
            QNetworkReply* reply = method == "HEAD" ? net.head(request) : net.sendCustomRequest(request, method);
            (void)QTest::qWaitFor([reply] { return reply->isFinished(); }, 10000);
            reply->deleteLater();
            return std::tuple{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                              reply->rawHeader("Allow"), reply->readAll()};
        };
        QTRY_COMPARE(std::get<0>(call("GET", "/healthz")), 200);
        const auto [status, allow, body] = call("GET", "/api/stations");
        QCOMPARE(QJsonDocument::fromJson(body)["stations"].toArray().at(0).toObject()["state"].toString(),
                 QString("answering"));
        const auto head = call("HEAD", "/metrics");
        QCOMPARE(std::get<0>(head), 200);
        QVERIFY(std::get<2>(head).isEmpty());
        const auto post = call("POST", "/api/stations");
        QCOMPARE(std::get<0>(post), 405);
        QCOMPARE(std::get<1>(post), QByteArray("GET, HEAD"));
        QCOMPARE(std::get<0>(call("GET", "/nothing")), 404);
        bus.stop();
    }
};

QTEST_MAIN(TestBusBoard)
#include "tst_busboard.moc"
