// The watch of a bus of sensors against the simulated bus: round-robin, one request
// at a time, a dead station asked less and less often, and back every round once it
// answers.

#include "master/busscheduler.h"
#include "modbus/channels.h"
#include "support/fakeline.h"
#include "support/simprocess.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <cmath>

namespace {

// Runs the watch until it has made so many rounds, and returns the stations of its
// readings in order.
QList<int> watchRounds(BusScheduler& bus, const BusSettings& settings, qint64 rounds)
{
    QList<int> read;
    QObject context;
    QObject::connect(&bus, &BusScheduler::reading, &context,
                     [&](const Reading& r, double) { read << r.station; });
    QObject::connect(&bus, &BusScheduler::roundEnded, &context, [&](qint64 round) {
        if (round == rounds)
            bus.stop();
    });
    QSignalSpy stopped(&bus, &BusScheduler::stopped);
    bus.start(settings);
    (void)stopped.wait(30000);
    return read;
}

} // namespace

class TestBus : public QObject {
    Q_OBJECT
private slots:
    void roundRobinAndDeadStationsAskedLessOften()
    {
        SimProcess sim({"--device", "1:100", "--device", "2:200", "--device", "3:300"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        BusSettings settings;
        settings.stations = {1, 2, 3, 5};
        settings.timeoutMs = 50;
        const QList<int> read = watchRounds(bus, settings, 20);
        QCOMPARE(read.mid(0, 6), QList<int>({1, 2, 3, 1, 2, 3}));
        QCOMPARE(read.size(), 60);
        for (int station : {1, 2, 3}) {
            QCOMPARE(bus.figures(station).replies, 20);
            QCOMPARE(bus.figures(station).requests, 20);
        }
        // Station 5 is asked in rounds 1, 3, 7 and 15: every 2nd, 4th, then 8th round.
        QCOMPARE(bus.figures(5).requests, 4);
        QCOMPARE(bus.figures(5).noReply, 4);
        QCOMPARE(sim.query("stats", "stats").value(2), QString("64"));
    }

    void backEveryRoundOnItsFirstReply()
    {
        SimProcess sim({"--device", "1", "--device", "2"});
        sim.command("unplug 2");
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        BusSettings settings;
        settings.stations = {1, 2};
        settings.timeoutMs = 50;
        QList<int> read;
        connect(&bus, &BusScheduler::reading, this, [&](const Reading& r, double) { read << r.station; });
        connect(&bus, &BusScheduler::roundEnded, this, [&](qint64 round) {
            if (round == 10)
                sim.command("plug 2");
            if (round == 40)
                bus.stop();
        });
        QSignalSpy stopped(&bus, &BusScheduler::stopped);
        bus.start(settings);
        QVERIFY(stopped.wait(30000));
        QCOMPARE(bus.figures(1).replies, 40);
        // Found again within eight rounds of coming back, then read every round.
        QVERIFY2(bus.figures(2).replies >= 40 - 10 - 8, qPrintable(QString::number(bus.figures(2).replies)));
        QCOMPARE(bus.figures(2).waitRounds, 0);
        QCOMPARE(read.mid(read.size() - 4), QList<int>({1, 2, 1, 2}));
    }

    // The illuminance alone: each station's decimal point is read once, and every
    // reading is in lux by it.
    void illuminanceAloneWithItsPoint()
    {
        SimProcess sim({"--device", "4:1234", "--device", "6:777"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        QStringList lux;
        connect(&bus, &BusScheduler::reading, this, [&](const Reading& r, double) {
            lux << QStringLiteral("%1:%2:%3").arg(r.station).arg(r.registers.size()).arg(r.lux ? r.lux->text() : "-");
        });
        BusSettings settings;
        settings.stations = {4, 6};
        settings.registers = 1;
        watchRounds(bus, settings, 3);
        QCOMPARE(lux, QStringList({"4:1:123.4", "6:1:77.7", "4:1:123.4", "6:1:77.7", "4:1:123.4", "6:1:77.7"}));
        QCOMPARE(bus.figures(4).requests, 4); // three readings and the point
    }

    // The decimal point is what a point read is for: when the first one's reply is
    // overdue, the next asks for the point alone (its reply another length), never for
    // the display maximum alone, which would read as a point of 0.
    void pointReadOfALateStation()
    {
        FakeSensors sensors;
        sensors.add(4, 1234);
        bool silent = true;
        const FakeLine::Far far = sensors.far();
        auto fake = std::make_unique<FakeLine>(
            [&](const QByteArray& frame) { return std::exchange(silent, false) ? QByteArray() : far(frame); });
        const FakeLine* line = fake.get();
        ModbusMaster master;
        master.open(std::move(fake), "/dev/ttyUSB7", 9600);
        BusScheduler bus(master);
        QStringList lux;
        connect(&bus, &BusScheduler::reading, this,
                [&](const Reading& r, double) { lux << (r.lux ? r.lux->text() : "-"); });
        BusSettings settings;
        settings.stations = {4};
        settings.registers = 1;
        settings.timeoutMs = 50;
        watchRounds(bus, settings, 5);
        QVERIFY(line->frames().size() >= 3);
        QCOMPARE(line->frames()[0].mid(2, 4), QByteArray::fromHex("00080002")); // display maximum and point
        QCOMPARE(line->frames()[1].mid(2, 4), QByteArray::fromHex("00090001")); // the point alone
        QVERIFY(!lux.isEmpty());
        QCOMPARE(lux, QStringList(lux.size(), "123.4"));
    }

    // A reply the loop read only after its timeout was due, the loop held meanwhile (a
    // long write, a query): it answered, and counts so, but the hold is no response time.
    void aHeldLoopMakesNoResponseTime()
    {
        FakeSensors sensors;
        sensors.add(4, 1234);
        const FakeLine::Far far = sensors.far();
        int frames = 0;
        auto fake = std::make_unique<FakeLine>([&](const QByteArray& frame) {
            if (++frames == 3)
                QThread::msleep(300); // the loop held while the reply is on its way
            return far(frame);
        });
        ModbusMaster master;
        master.open(std::move(fake), "/dev/ttyUSB7", 9600);
        BusScheduler bus(master);
        QList<double> times;
        connect(&bus, &BusScheduler::reading, this, [&](const Reading&, double ms) { times << ms; });
        BusSettings settings;
        settings.stations = {4};
        settings.registers = 1;
        settings.timeoutMs = 100;
        watchRounds(bus, settings, 5);
        const StationFigures& f = bus.figures(4);
        QCOMPARE(f.replies, f.requests);
        QCOMPARE(std::count_if(times.begin(), times.end(), [](double ms) { return std::isnan(ms); }), 1);
        QCOMPARE(f.times.count(), f.replies - 1);
        QVERIFY(*f.times.percentile(100) < 100);
    }

    // A sensor's decimal point may change while it is watched: it is read again when the
    // watch starts, when the station answers after a silence, and once a while.
    void decimalPointReadAgain()
    {
        SimProcess sim({"--device", "4:1234"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        QString lux;
        connect(&bus, &BusScheduler::reading, this,
                [&](const Reading& r, double) { lux = r.lux ? r.lux->text() : "-"; });
        BusSettings settings;
        settings.stations = {4};
        settings.registers = 1;
        settings.periodMs = 50;
        settings.timeoutMs = 50;
        settings.pointRefreshMs = 600;
        bus.start(settings);
        QTRY_COMPARE(lux, QString("123.4"));
        sim.command("set 9 2 4");
        QTRY_COMPARE_WITH_TIMEOUT(lux, QString("12.34"), 3000); // once a while
        // Away, set otherwise, back: read at once, not a while later.
        sim.command("unplug 4");
        QSignalSpy missed(&bus, &BusScheduler::missed);
        QVERIFY(missed.wait(2000));
        sim.command("set 9 3 4");
        sim.command("plug 4");
        QElapsedTimer back;
        back.start();
        QTRY_COMPARE_WITH_TIMEOUT(lux, QString("1.234"), 3000);
        QVERIFY(back.elapsed() < 500);
        // A new watch starts from nothing.
        bus.stop();
        QTRY_VERIFY(!bus.isRunning());
        sim.command("set 9 1 4");
        settings.pointRefreshMs = 60'000;
        bus.start(settings);
        QTRY_COMPARE(lux, QString("123.4"));
        bus.stop();
        QTRY_VERIFY(!bus.isRunning());
    }

    // The period runs from the start of one round to the start of the next; a gap
    // after each reply is kept on the line.
    void periodAndGap()
    {
        SimProcess sim({"--device", "1", "--device", "2"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        BusSettings settings;
        settings.stations = {1, 2};
        settings.periodMs = 200;
        QElapsedTimer clock;
        clock.start();
        watchRounds(bus, settings, 5);
        QVERIFY2(clock.elapsed() >= 4 * 200 && clock.elapsed() < 5 * 200 + 300, qPrintable(QString::number(clock.elapsed())));

        settings.periodMs = 0;
        settings.gapMs = 40;
        sim.query("timing reset", "timing");
        watchRounds(bus, settings, 10);
        const double median = sim.query("timing", "timing").value(6).toDouble();
        QVERIFY2(median >= 40, qPrintable(QString::number(median)));
    }

    // An output's own requests go between the rounds' requests, one transaction at a
    // time, in the order asked: a write, then its read back; a board that is gone is no
    // reply, and the rounds go on; with the line gone, a request fails at once.
    void outputRequestsBetweenTheRounds()
    {
        SimProcess sim({"--device", "1", "--device", "2", "--board", "20:coil:4"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        BusSettings settings;
        settings.stations = {1, 2};
        settings.timeoutMs = 100;
        QList<QString> happened;
        connect(&bus, &BusScheduler::reading, this, [&](const Reading& r, double) { happened << QString::number(r.station); });
        const auto note = [&](const char* what) {
            return [&, what](const ModbusMaster::Outcome& o) {
                happened << QStringLiteral("%1 %2").arg(QLatin1String(what)).arg(int(o.kind));
            };
        };
        connect(&bus, &BusScheduler::roundEnded, this, [&](qint64 round) {
            if (round == 2) {
                bus.command(channelWrite(ChannelKind::Coil, 20, 2, true), note("write"));
                bus.command(channelsRead(ChannelKind::Coil, 20, 0, 4), note("read"));
            }
            if (round == 4) {
                sim.command("unplug 20");
                bus.command(channelsRead(ChannelKind::Coil, 20, 0, 4), note("gone"));
            }
            if (round == 6)
                bus.stop();
        });
        QSignalSpy stopped(&bus, &BusScheduler::stopped);
        bus.start(settings);
        QVERIFY(stopped.wait(10000));
        const QString reply = QString::number(int(ModbusMaster::Outcome::Reply));
        const QString none = QString::number(int(ModbusMaster::Outcome::NoReply));
        const qsizetype write = happened.indexOf("write " + reply);
        QVERIFY2(write >= 4 && happened.value(write + 1) == "read " + reply, qPrintable(happened.join(',')));
        const qsizetype gone = happened.indexOf("gone " + none);
        QVERIFY2(gone > write && happened.size() - gone - 1 >= 2, qPrintable(happened.join(',')));
        QCOMPARE(happened.count("1"), 6);
        QCOMPARE(sim.query("board 20", "board").value(2), QString("0010"));
        QCOMPARE(sim.query("clashes", "clashes").value(2), QString("0"));
        bool failed = false;
        bus.command(channelsRead(ChannelKind::Coil, 20, 0, 4), [&](const ModbusMaster::Outcome& o) {
            failed = o.kind == ModbusMaster::Outcome::Failed;
        });
        QVERIFY(failed);
    }

    // Stopping waits for the request on the line, and no more goes out.
    void stopEndsAfterTheRequestUnderWay()
    {
        SimProcess sim({"--device", "1"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        QSignalSpy stopped(&bus, &BusScheduler::stopped);
        BusSettings settings;
        settings.stations = {1, 9};
        settings.timeoutMs = 300;
        bus.start(settings);
        QTest::qWait(100); // station 9 is silent: its timeout runs
        bus.stop();
        QVERIFY(bus.isRunning());
        QVERIFY(stopped.wait(1000));
        QVERIFY(!bus.isRunning());
        const QString requests = sim.query("stats", "stats").value(2);
        QTest::qWait(300);
        QCOMPARE(sim.query("stats", "stats").value(2), requests);
    }

    // Stopped while its request is on the line, and the line fails under it: a watch
    // that would otherwise open its line again ends, and is not away.
    void stoppedAsItsLineFails()
    {
        SimProcess sim({"--device", "1"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        QSignalSpy stopped(&bus, &BusScheduler::stopped);
        QSignalSpy away(&bus, &BusScheduler::lineAway);
        BusSettings settings;
        settings.stations = {1, 9};
        settings.timeoutMs = 2000;
        settings.reopen = true;
        bus.start(settings);
        QTRY_COMPARE(bus.figures(1).replies, qint64(1)); // station 9's timeout runs now
        bus.stop();
        QVERIFY(bus.isRunning());
        sim.command("vanish");
        QVERIFY(stopped.wait(5000));
        QVERIFY(!bus.isRunning());
        QCOMPARE(away.count(), 0);
    }

    // The device goes away: the watch says so and stops.
    void portFailureStops()
    {
        SimProcess sim({"--device", "1"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        BusScheduler bus(master);
        QSignalSpy failed(&bus, &BusScheduler::failed);
        QSignalSpy stopped(&bus, &BusScheduler::stopped);
        BusSettings settings;
        settings.stations = {1};
        bus.start(settings);
        QTest::qWait(200);
        sim.command("vanish"); // which waits, and the watch may have stopped meanwhile
        QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 3000);
        QCOMPARE(failed.count(), 1);
    }

    // Opening a network line never holds the loop up: the watch starts on a line that is
    // connecting or waiting for its DTU, and one stopped meanwhile sends nothing, whenever
    // the far end comes.
    void stoppedWhileItsLineOpens_data()
    {
        QTest::addColumn<bool>("dtu");
        QTest::newRow("a serial server connecting") << false;
        QTest::newRow("a DTU not yet dialled in") << true;
    }

    void stoppedWhileItsLineOpens()
    {
        QFETCH(bool, dtu);
        QTcpServer server;
        int port = 0;
        if (!dtu) {
            QVERIFY(server.listen(QHostAddress::LocalHost, 0));
            port = server.serverPort();
        } else {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            port = probe.serverPort();
        }
        ModbusMaster master;
        const QString name = QStringLiteral("%1://127.0.0.1:%2").arg(dtu ? "listen" : "tcp").arg(port);
        QCOMPARE(master.open(name, 9600), ModbusMaster::Opening::Pending);
        BusScheduler bus(master);
        QSignalSpy stopped(&bus, &BusScheduler::stopped);
        BusSettings settings;
        settings.stations = {1, 2};
        settings.reopen = true;
        bus.start(settings);
        QVERIFY(!bus.lineIsOpen());
        bus.stop();
        QCOMPARE(stopped.count(), 1);
        // The far end comes all the same: nothing reaches it.
        QTcpSocket dialler;
        if (dtu)
            dialler.connectToHost(QHostAddress::LocalHost, quint16(port));
        QByteArray heard;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 500) {
            QTest::qWait(20);
            while (QTcpSocket* s = server.nextPendingConnection())
                s->setParent(&server);
            for (QTcpSocket* s : server.findChildren<QTcpSocket*>())
                if (s->state() == QAbstractSocket::ConnectedState)
                    heard += s->readAll();
            if (dialler.state() == QAbstractSocket::ConnectedState)
                heard += dialler.readAll();
        }
        QCOMPARE(heard, QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestBus)
#include "tst_bus.moc"
