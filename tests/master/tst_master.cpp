// The shared Modbus master and the sensor sweep, against the simulated bus.

#include "master/modbusmaster.h"
#include "common/processmeter.h"
#include "master/scanner.h"
#include "support/simprocess.h"

#include "support/hexbytes.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

namespace {

ModbusMaster::Outcome ask(ModbusMaster& master, const Frame& frame)
{
    ModbusMaster::Outcome outcome;
    bool done = false;
    master.send(frame, [&](const ModbusMaster::Outcome& o) {
        outcome = o;
        done = true;
    });
    (void)QTest::qWaitFor([&] { return done; }, 10000);
    return outcome;
}

QStringList foundList(const QList<FoundSensor>& found)
{
    QStringList rows;
    for (const FoundSensor& s : found)
        rows << QStringLiteral("%1@%2 %3").arg(s.station).arg(s.baud).arg(s.lux.value_or("-"));
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(ModbusMaster::Outcome::Kind)

class TestMaster : public QObject {
    Q_OBJECT
private slots:
    void outcomes_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<ModbusMaster::Outcome::Kind>("kind");
        QTest::addColumn<QByteArray>("reply");
        using K = ModbusMaster::Outcome;
        QTest::newRow("reply") << "none" << hex("010300000001") << K::Reply << withCrc(hex("01030204D2"));
        QTest::newRow("write echo") << "none" << hex("01060A012710") << K::Reply << hex("01060A012710C1EE");
        QTest::newRow("exception") << "none" << hex("010300090002") << K::Exception << withCrc(hex("018302"));
        QTest::newRow("silent station") << "none" << hex("070300000001") << K::NoReply << QByteArray();
        QTest::newRow("bad crc") << "badcrc" << hex("010300000001") << K::Garbled << QByteArray();
        QTest::newRow("garbage") << "garbage" << hex("010300000001") << K::Garbled << QByteArray();
    }

    void outcomes()
    {
        QFETCH(QString, fault);
        QFETCH(QByteArray, request);
        QFETCH(ModbusMaster::Outcome::Kind, kind);
        QFETCH(QByteArray, reply);
        SimProcess sim({"--lux", "1234"});
        sim.command("fault " + fault);
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::PortError::None);
        master.setTimeout(200);
        QSignalSpy sent(&master, &ModbusMaster::frameSent);
        Frame frame{};
        std::copy(request.begin(), request.end(), frame.begin());
        const ModbusMaster::Outcome o = ask(master, frame);
        QCOMPARE(o.kind, kind);
        QCOMPARE(o.frame, reply);
        QCOMPARE(sent.value(0).value(0).toByteArray(), withCrc(request));
        if (kind == ModbusMaster::Outcome::Reply)
            QVERIFY(o.ms > 0 && o.ms < 200);
    }

    // The device goes away while a request waits: it ends as failed at once, the port
    // is closed, and nothing spins on the dead line.
    void deviceGoneMidRequest()
    {
        SimProcess sim({"--fault", "silent"});
        ModbusMaster master;
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::PortError::None);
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
        QCOMPARE(master.open("/dev/qh74t20-no-such-port", 9600), ModbusMaster::PortError::Missing);
        SimProcess sim;
        QSerialPort holder(sim.link());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        QCOMPARE(master.open(sim.link(), 9600), ModbusMaster::PortError::Busy);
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
        QCOMPARE(foundList(found), QStringList({"3@9600 22.2", "10@9600 100", "6@19200 77.7"}));
        QCOMPARE(seenBauds, QList<int>({9600, 19200}));
        for (const FoundSensor& s : found)
            QVERIFY(s.responseMs > 0 && s.responseMs < scanTimeoutMs(settings, s.baud));
        QVERIFY(!master.isOpen()); // the line is free again
    }

    // A garbled answer is asked again once, at twice the timeout; silence is not.
    void garbledAddressesAskedAgain()
    {
        SimProcess sim({"--device", "2", "--fault", "badcrc"});
        ModbusMaster master;
        Scanner scanner(master);
        QSignalSpy found(&scanner, &Scanner::found);
        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.bauds = {9600};
        settings.to = 4;
        scanner.start(sim.link(), settings);
        QVERIFY(finished.wait(10000));
        QCOMPARE(found.count(), 0);
        QCOMPARE(sim.query("stats", "stats").value(2), QString("5")); // 4 addresses + 1 retry
    }

    void stopEndsWithinOneTimeout()
    {
        SimProcess sim;
        ModbusMaster master;
        Scanner scanner(master);
        QSignalSpy finished(&scanner, &Scanner::finished);
        ScanSettings settings;
        settings.timeoutMs = 300;
        scanner.start(sim.link(), settings);
        QTest::qWait(700);
        QElapsedTimer clock;
        clock.start();
        scanner.stop();
        QVERIFY(finished.wait(2000));
        QVERIFY(clock.elapsed() <= 300 + 100);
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
        QCOMPARE(failed.first().first().value<ModbusMaster::PortError>(),
                 ModbusMaster::PortError::Missing);
        QCOMPARE(finished.count(), 1);
    }
};

QTEST_MAIN(TestMaster)
#include "tst_master.moc"
