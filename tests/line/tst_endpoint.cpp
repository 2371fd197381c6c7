// The one grammar of the addresses the tool takes (--http, --serve, tcp://, modbus-tcp://,
// listen://) and the one way they are printed; a DTU's registration never printed.

#include "line/endpoint.h"
#include "line/portname.h"

#include <QTest>

class TestEndpoint : public QObject {
    Q_OBJECT
private slots:
    // Each form, as each kind of address takes it, and the one spelling of the result.
    void forms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown"); // empty: refused
        const QStringList forms = {"9000", "127.0.0.1:9000", "localhost:9000", "[::1]:9000"};
        const QStringList spelled = {"127.0.0.1:9000", "127.0.0.1:9000", "localhost:9000", "[::1]:9000"};
        for (const char* scheme : {"tcp://", "modbus-tcp://", "listen://"})
            for (qsizetype i = 0; i < forms.size(); ++i)
                QTest::addRow("%s%s", scheme, qPrintable(forms[i]))
                    << scheme + forms[i] << scheme + spelled[i];
        QTest::newRow("a host by its name") << "tcp://gw.site.lan:4001" << "tcp://gw.site.lan:4001";
        QTest::newRow("Modbus TCP's own port") << "modbus-tcp://gw.site.lan" << "modbus-tcp://gw.site.lan:502";
        QTest::newRow("a trailing slash") << "tcp://10.0.0.5:4001/" << "tcp://10.0.0.5:4001";
        QTest::newRow("echo declared") << "tcp://10.0.0.5:4001?echo=1" << "tcp://10.0.0.5:4001?echo=1";
        QTest::newRow("the registration masked") << "listen://0.0.0.0:9000?dtu-id=S3CRET&dtu-heartbeat=HB"
                                                 << "listen://0.0.0.0:9000?dtu-id=***";
        QTest::newRow("no port") << "tcp://10.0.0.5" << "";
        QTest::newRow("port 0") << "tcp://10.0.0.5:0" << "";
        QTest::newRow("port 65536") << "listen://65536" << "";
        QTest::newRow("an IPv6 address without brackets") << "tcp://::1:9000" << "";
        QTest::newRow("a name in brackets") << "tcp://[host]:9000" << "";
        QTest::newRow("listening at another host's name") << "listen://gw.site.lan:9000" << "";
        QTest::newRow("credentials") << "tcp://user@10.0.0.5:4001" << "";
        QTest::newRow("an unknown option") << "tcp://10.0.0.5:4001?speed=9600" << "";
        QTest::newRow("a registration where no DTU dials in") << "tcp://10.0.0.5:4001?dtu-id=x" << "";
        QTest::newRow("echo over Modbus TCP") << "modbus-tcp://10.0.0.5?echo=1" << "";
        QTest::newRow("a serial device") << "/dev/ttyAMA0" << "/dev/ttyAMA0";
        QTest::newRow("the kernel's RS-485 mode") << "/dev/ttyAMA0?rs485=1" << "/dev/ttyAMA0?rs485=1";
        QTest::newRow("the mode declined") << "/dev/serial0?rs485=0" << "/dev/serial0";
        QTest::newRow("an unknown serial option") << "/dev/ttyAMA0?baud=9600" << "";
        QTest::newRow("rs485 on a network port") << "tcp://10.0.0.5:4001?rs485=1" << "";
    }

    void forms()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        const auto port = parsePortName(name);
        if (shown.isEmpty()) {
            QVERIFY2(std::holds_alternative<QString>(port), qPrintable(name));
            QVERIFY(!std::get<QString>(port).contains("S3CRET"));
            return;
        }
        const QString* wrong = std::get_if<QString>(&port);
        QVERIFY2(!wrong, qPrintable(wrong ? *wrong : QString()));
        QCOMPARE(std::get<PortName>(port).text(), shown);
        // The whole name opens the same port again, the registration with it.
        QCOMPARE(std::get<PortName>(parsePortName(std::get<PortName>(port).fullName())), std::get<PortName>(port));
    }

    // Where the watch listens (--http, --serve): an address or localhost, loopback when
    // none is given, never a name that would have to be looked up.
    void listening_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address"); // empty: refused
        QTest::newRow("a port alone") << "9184" << "127.0.0.1";
        QTest::newRow("loopback") << "127.0.0.1:9184" << "127.0.0.1";
        QTest::newRow("localhost") << "localhost:9184" << "127.0.0.1";
        QTest::newRow("IPv6 loopback") << "[::1]:9184" << "::1";
        QTest::newRow("every address") << "0.0.0.0:9184" << "0.0.0.0";
        QTest::newRow("a name") << "gw.site.lan:9184" << "";
        QTest::newRow("no port") << "127.0.0.1" << "";
        QTest::newRow("a word") << "http" << "";
    }

    void listening()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        const auto e = parseEndpoint(text, {0, true});
        QCOMPARE(e.has_value(), !address.isEmpty());
        if (e)
            QCOMPARE(e->address().toString(), address);
    }

    // A malformed name is said without its options, which may hold the registration.
    void malformedNamesKeepTheSecret()
    {
        const auto port = parsePortName("listen://nowhere.example:9000?dtu-id=S3CRET");
        QVERIFY(std::holds_alternative<QString>(port));
        QVERIFY2(!std::get<QString>(port).contains("S3CRET"), qPrintable(std::get<QString>(port)));
        QCOMPARE(withDtu(std::get<PortName>(parsePortName("listen://9000")), "S3CRET", "").text(),
                 QString("listen://127.0.0.1:9000?dtu-id=***"));
    }
};

QTEST_APPLESS_MAIN(TestEndpoint)
#include "tst_endpoint.moc"
