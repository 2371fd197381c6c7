// The watch run by a host of the test's own, not the command line: the service needs of
// its program only what WatchHost gives. Start-up is a configuration applied to none; a
// reload that would change a listener is refused as such and the running configuration
// kept, one that adds a station applies it to the running parts.

#include "master/modbusmaster.h"
#include "service/exitcode.h"
#include "service/watch.h"
#include "support/simprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <functional>

namespace {

class TestHost : public WatchHost {
public:
    ModbusMaster& master() override { return master_; }
    std::optional<int> openLine(const WatchConfig& config) override
    {
        if (master_.open(config.port.fullName(), config.baud) == ModbusMaster::Opening::Failed)
            return ExitPort;
        return std::nullopt;
    }
    QTextStream& err() override { return err_; }
    void error(const QString& line) override { err_ << "error: " << line << Qt::endl; }
    void print(const QString& line) override { printed << line; }
    void catchSignals() override { ++caught; }
    // The test's script runs on each tick of the watch.
    bool interrupted() override
    {
        script(*this);
        return stop;
    }
    bool takeReload() override { return std::exchange(reloadAsked, false); }
    std::variant<WatchConfig, ReloadRefusal> reread() override { return next; }
    void reloaded() override { ++reloads; }

    // The stations heard from, in the readings printed so far.
    QList<int> stationsHeard() const
    {
        QList<int> heard;
        for (const QString& line : printed) {
            const int station = QJsonDocument::fromJson(line.toUtf8()).object()["station"].toInt();
            if (!heard.contains(station))
                heard << station;
        }
        return heard;
    }

    ModbusMaster master_;
    QString journal;
    QTextStream err_{&journal};
    QStringList printed;
    std::function<void(TestHost&)> script = [](TestHost&) {};
    std::variant<WatchConfig, ReloadRefusal> next;
    bool reloadAsked = false;
    bool stop = false;
    int reloads = 0;
    int caught = 0;
};

WatchConfig configFor(const SimProcess& sim, QList<int> stations)
{
    WatchConfig c;
    c.port = std::get<PortName>(parsePortName(sim.link()));
    c.bus.stations = std::move(stations);
    c.bus.periodMs = 50;
    c.bus.timeoutMs = 100;
    c.bus.reopen = true;
    c.json = true;
    return c;
}

} // namespace

class TestWatchService : public QObject {
    Q_OBJECT
private slots:
    void reloadsThroughTheHost()
    {
        SimProcess sim({"--device", "1:1234", "--device", "2:4321"});
        QVERIFY(sim.isReady());
        TestHost host;
        const WatchConfig first = configFor(sim, {1});
        WatchConfig withListener = first;
        withListener.http = parseEndpoint("127.0.0.1:9100", {0, true});
        QVERIFY(withListener.http);
        int step = 0;
        host.script = [&](TestHost& h) {
            if (step == 0 && h.printed.size() >= 3) { // a listener: only with a restart
                h.next = withListener;
                h.reloadAsked = true;
                ++step;
            } else if (step == 1 && h.printed.size() >= 6) { // one more station
                h.next = configFor(sim, {1, 2});
                h.reloadAsked = true;
                ++step;
            } else if (step == 2 && h.stationsHeard().contains(2)) {
                h.stop = true;
            }
        };
        QTimer::singleShot(20'000, [&] { host.stop = true; });
        Watch watch(host, first);
        QCOMPARE(watch.run(), int(ExitOk));
        QCOMPARE(step, 2);
        QVERIFY2(host.journal.contains("reload refused, the running configuration kept: the HTTP "
                                       "listener changes only with a restart"),
                 qPrintable(host.journal));
        QCOMPARE(host.reloads, 1);
        QCOMPARE(host.caught, 1);
        QCOMPARE(host.stationsHeard(), QList<int>({1, 2}));
        QVERIFY2(host.journal.contains("configuration read again: 2 stations"), qPrintable(host.journal));
    }

    // A line that cannot be opened ends the start with the host's exit code, before any
    // part has started.
    void aLineThatCannotOpen()
    {
        TestHost host;
        WatchConfig c;
        c.port = std::get<PortName>(parsePortName("/dev/qh74t20-no-such-port"));
        c.bus.stations = {1};
        QCOMPARE(Watch(host, c).run(), int(ExitPort));
        QVERIFY(host.printed.isEmpty());
        QCOMPARE(host.caught, 0); // Ctrl-C was left to end the program meanwhile
    }
};

QTEST_GUILESS_MAIN(TestWatchService)
#include "tst_watchservice.moc"
