// The shared Modbus master and the sensor sweep, against the simulated bus.

#include "master/modbusmaster.h"
#include "common/processmeter.h"
#include "master/scanner.h"
#include "support/simprocess.h"

#include "support/askmaster.h"
#include "support/descriptors.h"
#include "support/hexbytes.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>

namespace {

QStringList foundList(const QList<FoundSensor>& found)
{
    QStringList rows;
    for (const FoundSensor& s : found)
        rows << QStringLiteral("%1@%2 %3").arg(s.station).arg(s.baud).arg(s.lux ? s.lux->text() : "-");
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(ModbusMaster::Outcome::Kind)
Q_DECLARE_METATYPE(ReplyClass)
Q_DECLARE_METATYPE(FoundSensor::Status)

class TestMaster : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<ModbusMaster::Outcome::Kind>("kind");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<ReplyClass>("how");
        QTest::addColumn<QByteArray>("rejected"); // bytes that came and were not the reply
        using K = ModbusMaster::Outcome;
        using C = ReplyClass;
        const QByteArray reply = withCrc(hex("01030204D2"));
        QTest::newRow("reply") << "none" << hex("010300000001") << K::Reply << reply << C::Reply << QByteArray();
        QTest::newRow("write echo") << "none" << hex("01060A012710") << K::Reply << hex("01060A012710C1EE") << C::Reply << QByteArray();
        QTest::newRow("exception") << "none" << hex("010300090002") << K::Exception << withCrc(hex("018302")) << C::Exception << QByteArray();
        QTest::newRow("silent station") << "none" << hex("070300000001") << K::NoReply << QByteArray() << C::NoReply << QByteArray();
        QTest::newRow("bad crc") << "badcrc" << hex("010300000001") << K::Garbled << QByteArray() << C::BadCrc << QByteArray(reply).replace(6, 1, QByteArray(1, char(reply[6] ^ 0x5A)));
        QTest::newRow("garbage") << "garbage" << hex("010300000001") << K::Garbled << QByteArray() << C::Foreign << hex("FF0055") + reply;
        QTest::newRow("cut short") << "short" << hex("010300000001") << K::Garbled << QByteArray() << C::TooShort << reply.chopped(2);
    }

    void outcomes()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, request);
        QFETCH(ModbusMaster::Outcome::Kind, kind);
        QFETCH(QByteArray, reply);
        QFETCH(ReplyClass, how);
        QFETCH(QByteArray, rejected);
        SimProcess sim({"--lux", "1234"});
        sim.command("fault " + fault);
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        master.setTimeout(200);
        QSignalSpy sent(&master, &ModbusMaster::frameSent);
        QSignalSpy received(&master, &ModbusMaster::bytesReceived);
        Frame frame{};
        std::copy(request.begin(), request.end(), frame.begin());
        const ModbusMaster::Outcome o = ask(master, frame);
        QCOMPARE(o.kind, kind);
        QCOMPARE(o.frame, reply);
        QCOMPARE(o.sent, QList<ReplyClass>{how});
        QCOMPARE(sent.value(0).value(0).toByteArray(), withCrc(request));
        if (kind == ModbusMaster::Outcome::Reply)
            QVERIFY(o.ms > 0 && o.ms < 200);
        // The bytes as they came over the line, each marked for what it was.
        QByteArray accepted, refused;
        for (const QList<QVariant>& r : received)
            (r[1].toBool() ? accepted : refused) += r[0].toByteArray();
        QCOMPARE(accepted, reply);
        QCOMPARE(refused, rejected);
    }

    // Every frame that goes out is seen, retries included, each with how it ended.
    void retriesAreFramesSent()
    {
        SimProcess sim({"--fault", "silent"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        master.setTimeout(50);
        master.setRetries(2);
        QSignalSpy sent(&master, &ModbusMaster::frameSent);
        const ModbusMaster::Outcome o = ask(master, {1, 3, 0, 0, 0, 1});
        QCOMPARE(o.kind, ModbusMaster::Outcome::NoReply);
        QCOMPARE(sent.count(), 3);
        QCOMPARE(o.sent, QList<ReplyClass>(3, ReplyClass::NoReply));
        QCOMPARE(sim.query("stats", "stats").value(2), QString("3"));
    }

    // Station 0 is heard by every sensor and answered by none: nothing is made up as
    // its reply.
    void broadcastHasNoReply()
    {
        SimProcess sim;
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        QSignalSpy received(&master, &ModbusMaster::bytesReceived);
        const ModbusMaster::Outcome o = ask(master, {0, 6, 0x0A, 1, 0x2E, 0xE0});
        QCOMPARE(o.kind, ModbusMaster::Outcome::Broadcast);
        QVERIFY(o.frame.isEmpty());
        QTest::qWait(100);
        QCOMPARE(received.count(), 0);
        QCOMPARE(sim.reg(2), 12000); // heard, and kept
    }

    // The device goes away while a request waits: it ends as failed at once, the port
    // is closed, and nothing spins on the dead line.
    void deviceGoneMidRequest()
    {
        SimProcess sim({"--fault", "silent"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
        master.setTimeout(5000);
        ModbusMaster::Outcome outcome;
        bool done = false;
        master.send({1, 3, 0, 0, 0, 1}, [&](const ModbusMaster::Outcome& o) {
            outcome = o;
            done = true;
        });
        QElapsedTimer clock;
        clock.start();
        sim.command("vanish");
        QTRY_VERIFY_WITH_TIMEOUT(done, 3000);
        QVERIFY(clock.elapsed() < 3000);
        QCOMPARE(outcome.kind, ModbusMaster::Outcome::Failed);
        QVERIFY(!master.isOpen());
        const double cpu = cpuSeconds();
        QTest::qWait(500);
        QVERIFY2(cpuSeconds() - cpu < 0.25, "spins on the dead line");
    }

    void portErrors()
    {
        ModbusMaster master;
        QCOMPARE(master.open("/dev/qh74t20-no-such-port", 9600), ModbusMaster::Opening::Failed);
        QCOMPARE(master.error(), PortError::Missing);
        SimProcess sim;
        QSerialPort holder(sim.link());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Failed);
        QCOMPARE(master.error(), PortError::Busy);
    }

    // With no descriptor left the port is not said to be busy: the system's reason is.
    void outOfDescriptors()
    {
        SimProcess sim;
        ModbusMaster master;
        NoDescriptorsLeft none;
        QVERIFY(none.ok());
        const ModbusMaster::Opening opening = master.open(sim.link(), 9600);
        none.release();
        QCOMPARE(opening, ModbusMaster::Opening::Failed);
        QCOMPARE(master.error(), PortError::Other);
        QCOMPARE(master.errorText(), QString("Too many open files"));
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::Opening::Open);
    }

    // Two sensors at 9600 and one at 19200: each found at its address and rate,
    // with its illuminance scaled by its decimal point, as soon as it answers.
    void sweepFindsEverySensor()
    {
        SimProcess sim({"--device", "3@9600:222", "--device", "10@9600:1000", "--device",
                        "6@19200:777", "--pace"});
        ModbusMaster master;
        Scanner scanner(master);
        QList<FoundSensor> found;
        QList<int> seenBauds;
        connect(&scanner, &Scanner::found, this, [&](const FoundSensor& s) { found << s; });
        connect(&scanner, &Scanner::progress, this, [&](int baud, int, int, int, int) {
            if (!seenBauds.contains(baud))
                seenBauds << baud;
        });
        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.bauds = {9600, 19200};
        settings.from = 1;
        settings.to = 12;
        scanner.start(sim.link(), settings);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().first().toBool(), false);
        QCOMPARE(foundList(found), QStringList({"3@9600 22.2", "10@9600 100.0", "6@19200 77.7"}));
        // Each sensor is asked twice, for its illuminance and its decimal point, and
        // each empty address once.
        QCOMPARE(sim.query("stats", "stats").value(2), QString::number(2 * 12 + 3));
        QCOMPARE(seenBauds, QList<int>({9600, 19200}));
        for (const FoundSensor& s : found)
            QVERIFY(s.responseMs > 0 && s.responseMs < scanTimeoutMs(settings, s.baud));
        QVERIFY(!master.isOpen()); // the line is free again
    }

    // A garbled answer is asked again once, at twice the timeout; silence is not. A
    // station that never answers cleanly, or answers with an exception, is listed so:
    // something is there.
    void answersThatAreNoReadingsAreListed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("requests");
        QTest::addColumn<FoundSensor::Status>("status");
        QTest::newRow("garbled") << "badcrc" << 5 << FoundSensor::Status::Garbled; // 4 + 1 retry
        QTest::newRow("garbage") << "garbage" << 5 << FoundSensor::Status::Garbled;
        QTest::newRow("exception") << "exception" << 4 << FoundSensor::Status::Exception;
    }

    void answersThatAreNoReadingsAreListed()
    {
        QFETCH(QString, fault);
        QFETCH(int, requests);
        QFETCH(FoundSensor::Status, status);
        SimProcess sim({"--device", "2", "--fault", fault});
        ModbusMaster master;
        Scanner scanner(master);
        QList<FoundSensor> found;
        connect(&scanner, &Scanner::found, this, [&](const FoundSensor& s) { found << s; });
        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.bauds = {9600};
        settings.to = 4;
        scanner.start(sim.link(), settings);
        QVERIFY(finished.wait(10000));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].station, 2);
        QCOMPARE(found[0].status, status);
        QCOMPARE(sim.query("stats", "stats").value(2), QString::number(requests));
    }

    // Each baud rate at its own pace: 19200 after 2400 keeps none of 2400's silence
    // between frames.
    void eachBaudAtItsOwnPace()
    {
        SimProcess sim({"--device", "99@2400"});
        ModbusMaster master;
        Scanner scanner(master);
        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.bauds = {2400};
        settings.to = 3;
        scanner.start(sim.link(), settings);
        QVERIFY(finished.wait(10000));
        sim.query("timing reset", "timing");
        settings.bauds = {19200};
        settings.to = 40;
        settings.timeoutMs = 10;
        scanner.start(sim.link(), settings);
        QVERIFY(finished.wait(10000));
        // 2 ms of silence, 4.2 ms of request, 10 ms of timeout; with 2400's 17 ms of
        // silence it would be 31.
        const double median = sim.query("timing", "timing").value(6).toDouble();
        QVERIFY2(median < 24, qPrintable(QString::number(median)));
    }

    // What the estimate says before a sweep is what it takes, whatever the timeout
    // asked: one below what Qt's client honours is raised, not ignored.
    void estimateHoldsForEveryTimeout_data()
    {
        QTest::addColumn<int>("baud");
        QTest::addColumn<int>("timeout");
        QTest::newRow("2400, automatic") << 2400 << 0;
        QTest::newRow("2400, 5 ms asked") << 2400 << 5;
        QTest::newRow("19200, 1 ms asked") << 19200 << 1;
        QTest::newRow("9600, 120 ms") << 9600 << 120;
    }

    void estimateHoldsForEveryTimeout()
    {
        QFETCH(int, baud);
        QFETCH(int, timeout);
        SimProcess sim({"--device", "99"});
        ModbusMaster master;
        Scanner scanner(master);
        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.bauds = {baud};
        settings.to = 20;
        settings.timeoutMs = timeout;
        const double estimate = Scanner::estimateSeconds(settings);
        // A busy machine only adds to a sweep, never takes from it: the fastest of a few
        // is the line's own time.
        double seconds = 1e9;
        for (int tries = 0; tries < 3 && seconds > estimate * 1.25 + 0.1; ++tries) {
            QElapsedTimer clock;
            clock.start();
            scanner.start(sim.link(), settings);
            QVERIFY(finished.wait(30000));
            seconds = std::min(seconds, clock.elapsed() / 1000.0);
        }
        QVERIFY2(seconds <= estimate * 1.25 + 0.1 && seconds >= estimate * 0.75,
                 qPrintable(QStringLiteral("%1 s, estimated %2 s").arg(seconds).arg(estimate)));
    }

    void stopEndsWithinOneTimeout()
    {
        SimProcess sim;
        ModbusMaster master;
        Scanner scanner(master);
        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.timeoutMs = 300;
        QSignalSpy progress(&scanner, &Scanner::progress);
        scanner.start(sim.link(), settings);
        QTRY_VERIFY(progress.count() >= 2);
        scanner.stop();
        const qsizetype begunAtStop = progress.count();
        QVERIFY(finished.wait(10000));
        // The request under way ends; no other is begun.
        QCOMPARE(progress.count(), begunAtStop);
        QCOMPARE(finished.first().first().toBool(), true);
        QVERIFY(!scanner.isRunning());
    }

    void sweepOnAMissingPort()
    {
        ModbusMaster master;
        Scanner scanner(master);
        QSignalSpy failed(&scanner, &Scanner::failed);
        QSignalSpy finished(&scanner, &Scanner::finished);
        scanner.start("/dev/qh74t20-no-such-port", ScanSettings());
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.first().first().value<PortError>(), PortError::Missing);
        QCOMPARE(finished.count(), 1);
    }
};

QTEST_MAIN(TestMaster)
#include "tst_master.moc"
