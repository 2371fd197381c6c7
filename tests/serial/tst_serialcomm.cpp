/*
 * Drives SerialComm against pseudo-terminal pairs, so that real bytes cross a tty without any
 * adapter. A test writes at the pair's far end and the event loop carries the bytes into the
 * port's input buffer, where the count, Input() and the OnComm events show them. Arrival is
 * asynchronous: the tests wait with QTRY macros for what must happen, and for a fixed time for
 * what must not. The port number is resolved through the environment variable QH74T20_PORTS, which
 * the whole process shares, so each test that opens a port sets it first.
 */
#include "serial/portnames.h"
#include "common/processmeter.h"
#include "support/ptypair.h"
#include "serial/serialcomm.h"

#include <QFileInfo>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Opens COM1 on the pair's device. The variable must be set before setPortOpen, and the result is
// kept in opened instead of checked here, so a test can also expect a failure. The pair must
// outlive this object, hence it is declared first in each test.
struct OpenComm {
    explicit OpenComm(const PtyPair& pty, LineSettings settings = {9600})
    {
        qputenv("QH74T20_PORTS", "COM1=" + pty.device().toLocal8Bit());
        comm.setCommPort(1);
        comm.setSettings(settings);
        opened = comm.setPortOpen(true);
    }
    SerialComm comm;
    bool opened = false;
};

} // namespace

class TestSerialComm : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheLineSettings()
    {
        PtyPair pty;
        OpenComm c(pty, {19200});
        QVERIFY(c.opened);
        QVERIFY(c.comm.PortOpen());
        QCOMPARE(pty.lineSettings(), QString("19200,N,8,1"));
        QVERIFY(!c.comm.setPortOpen(true)); // already open
        QVERIFY(c.comm.setPortOpen(false));
        QVERIFY(!c.comm.PortOpen());
    }

    void openFailures()
    {
        // The name maps to a device that does not exist, so the open itself fails, not the lookup
        // of the port number.
        qputenv("QH74T20_PORTS", "COM1=/dev/qh74t20-no-such-port");
        SerialComm missing;
        missing.setCommPort(1);
        QVERIFY(!missing.setPortOpen(true));
        QVERIFY(!missing.PortOpen());

        PtyPair pty;
        // The holder stays open while the second open is tried; that is what makes the device
        // busy.
        QSerialPort holder(pty.device());
        QVERIFY(holder.open(QIODevice::ReadWrite));
        OpenComm busy(pty);
        QVERIFY(!busy.opened);
        QVERIFY(!busy.comm.PortOpen());
    }

    void settersAreHarmlessWhileClosed()
    {
        SerialComm comm;
        comm.setInBufferCount(0);
        comm.setOutBufferCount(0);
        comm.setRThreshold(7);
        comm.setInputLen(0);
        QVERIFY(!comm.setOutput("abc"));
        QCOMPARE(comm.Input(), QByteArray());
        QVERIFY(!comm.PortOpen());
    }

    void writesFramesInOrder()
    {
        PtyPair pty;
        OpenComm c(pty);
        QVERIFY(c.comm.setOutput(QByteArray::fromHex("010300000001840A")));
        QCOMPARE(pty.read(8), QByteArray::fromHex("010300000001840A"));
    }

    void receiveEventOnceThresholdBytesWait()
    {
        PtyPair pty;
        OpenComm c(pty);
        QSignalSpy events(&c.comm, &SerialComm::OnComm);
        c.comm.setRThreshold(7);
        // Three of the seven bytes: below the threshold, so no event. The next four complete it
        // and raise exactly one, and Input() then takes the whole frame, leaving nothing.
        pty.write(QByteArray::fromHex("010302"));
        QTest::qWait(100);
        QCOMPARE(events.count(), 0);
        pty.write(QByteArray::fromHex("007BF867"));
        QTRY_COMPARE(events.count(), 1);
        QCOMPARE(events.first().first().toInt(), int(SerialComm::comEvReceive));
        QCOMPARE(c.comm.Input(), QByteArray::fromHex("010302007BF867"));
        QCOMPARE(c.comm.Input(), QByteArray());

        // Threshold 0 turns the receive event off, yet bytes are still buffered and counted.
        c.comm.setRThreshold(0);
        pty.write("x");
        QTest::qWait(100);
        QCOMPARE(events.count(), 1);
        QCOMPARE(c.comm.InBufferCount(), 1);
    }

    void discardTakesWhatTheSystemHolds()
    {
        PtyPair pty;
        pty.write("before"); // waiting in the OS before the port is opened
        OpenComm c(pty);
        c.comm.setRThreshold(1);
        QSignalSpy events(&c.comm, &SerialComm::OnComm);
        QTest::qWait(100);
        QCOMPARE(events.count(), 0);

        c.comm.setRThreshold(0);
        pty.write("stale");
        QTRY_COMPARE(c.comm.InBufferCount(), 5);
        // Setting the count to 0 empties the buffer, so the later "!" arrives alone and not behind
        // "stale".
        c.comm.setInBufferCount(0);
        QCOMPARE(c.comm.InBufferCount(), 0);
        c.comm.setRThreshold(1);
        pty.write("!");
        QTRY_COMPARE(events.count(), 1);
        QCOMPARE(c.comm.Input(), QByteArray("!"));
    }

    void floodIsBounded()
    {
        PtyPair pty;
        OpenComm c(pty);
        QList<int> kinds;
        connect(&c.comm, &SerialComm::OnComm, this, [&](int event) { kinds << event; });
        c.comm.setRThreshold(0); // nobody takes the bytes
        const QByteArray chunk(1000, 'x');
        // 20 000 bytes in all; the short wait lets the event loop drain the pair between chunks.
        // The buffer stops at InputBufferSize and the overflow is told once, not per chunk.
        for (int i = 0; i < 20; ++i) {
            pty.write(chunk);
            QTest::qWait(5);
        }
        QTRY_COMPARE(c.comm.InBufferCount(), int(SerialComm::InputBufferSize));
        QCOMPARE(kinds, QList<int>{SerialComm::comEventRxOver});
        QCOMPARE(c.comm.Input().size(), SerialComm::InputBufferSize);
    }

    void vanishedDeviceClosesThePortOnce()
    {
        PtyPair pty;
        OpenComm c(pty);
        QList<int> kinds;
        connect(&c.comm, &SerialComm::OnComm, this, [&](int event) { kinds << event; });
        c.comm.setRThreshold(1);
        pty.close();
        QTRY_VERIFY(!c.comm.PortOpen());
        const double before = cpuSeconds();
        QTest::qWait(500);
        // A loop that spun through the 500 ms wait would use about 0.5 s of processor time, twice
        // the limit.
        QVERIFY2(cpuSeconds() - before < 0.25, "the event loop spins after the device vanished");
        QCOMPARE(kinds, QList<int>{SerialComm::comEventPortLost});
        QVERIFY(!c.comm.setOutput("x"));
    }

    void systemPortOrder()
    {
        // Numbers compare as numbers, so ttyS2 comes before ttyS10.
        const QStringList names = {"ttyS10", "ttyACM0", "ttyS2", "ttyUSB1", "ttyUSB0", "ttyS0"};
        QCOMPARE(orderedSystemPorts(names),
                 QStringList({"ttyACM0", "ttyUSB0", "ttyUSB1", "ttyS0", "ttyS2", "ttyS10"}));
    }

    void portNamesFromTheEnvironment()
    {
        // The blank after the comma and the lower-case "com3" must both be accepted.
        qputenv("QH74T20_PORTS", "COM1=/dev/pts/4, com3=/dev/ttyUSB1");
        QCOMPARE(deviceForPort(1), QString("/dev/pts/4"));
        QCOMPARE(deviceForPort(3), QString("/dev/ttyUSB1"));
        qunsetenv("QH74T20_PORTS");
    }

    // Each by-id link with the device it points at now; anything else there is no name.
    void stableNamesOfAdapters()
    {
        PtyPair a, b;
        QTemporaryDir dir;
        QVERIFY(QFile::link(a.device(), dir.filePath("usb-1a86_USB2.0-Serial-if00-port0")));
        QVERIFY(QFile::link(b.device(), dir.filePath("usb-FTDI_FT232R_A1B2C3-if00-port0")));
        // A dangling link, which must be left out like the plain file below: four entries, two
        // names.
        QVERIFY(QFile::link("/dev/qh74t20-gone", dir.filePath("usb-gone-if00-port0")));
        QFile plain(dir.filePath("README"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        const QList<StableName> names = stableNames(dir.path());
        QCOMPARE(names.size(), 2);
        QCOMPARE(names[0].link, dir.filePath("usb-1a86_USB2.0-Serial-if00-port0"));
        QCOMPARE(names[0].device, QFileInfo(a.device()).canonicalFilePath());
        QCOMPARE(names[1].device, QFileInfo(b.device()).canonicalFilePath());
    }
};

QTEST_GUILESS_MAIN(TestSerialComm)
#include "tst_serialcomm.moc"
