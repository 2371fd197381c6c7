// qh74t20-drive: polls the simulated sensor through the window for a set time,
// optionally while the sensor misbehaves, and prints what the user would have
// seen and what it cost. The soak and the benchmark both run it.
//
//   qh74t20-drive --sim PATH [--seconds 600] [--interval 50] [--count 1]
//                 [--baud 9600] [--random 0] [--fault MODE] [--vanish-every 0]
//                 [--limits]
//
// With --limits it exits 1 unless no corrupted value was shown, the event loop
// never stalled 200 ms, and resident memory grew less than 2 MiB.

#include "app/mainwindow.h"
#include "common/processmeter.h"
#include "form/flowtap.h"
#include "form/pickcombobox.h"
#include "modbus/requests.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int FixedLux = 1234;

// Boxes are counted and closed at once: nobody sits at a soak.
class CountingBoxes : public MessageBoxes {
public:
    void show(const QString&, const QString&, Icon) override { ++count; }
    bool isOpen() const override { return false; }
    int count = 0;
};

// What each box may show while the sensor answers with its fixed registers:
// its text at start, or the register's value (the illuminance also scaled by
// the decimal point 1 once that has been read).
const QStringList allowed[10] = {
    {"0", "1234", "123.4"}, {"0", "430"},  {"10000"}, {"0"},     {"0", "20000"},
    {"0", "813"},           {"0", "4065"}, {"0"},     {"65535"}, {"0", "1"}};

struct Figures {
    qint64 sent = 0;
    qint64 sentAtStart = 0; // the measured part of the run begins after a warm-up
    qint64 sentAtEnd = 0;
    qint64 decodedAtStart = 0;
    qint64 decodedAtEnd = 0;
    qint64 events = 0;
    qint64 receives = 0;
    qint64 decoded = 0;
    qint64 corrupted = 0;
    qint64 vanishes = 0;
    qint64 longestStallMs = 0;
    double rssStart = 0;
    double rssEnd = 0;
    double cpuStart = 0;
    double cpuEnd = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser options;
    options.addOptions({{"sim", "simulator binary", "path"},
                        {"seconds", "how long to poll", "n", "600"},
                        {"interval", "polling interval in ms", "ms", "50"},
                        {"count", "registers read from register 0", "n", "1"},
                        {"baud", "baud rate picked from the list", "n", "9600"},
                        {"random", "percent of replies with a fault", "n", "0"},
                        {"fault", "a fault the sensor shows all along", "mode", "none"},
                        {"vanish-every", "seconds between vanishes (0: never)", "n", "0"},
                        {"no-stall-watch", "leave out the 5 ms heartbeat that finds stalls"},
                        {"limits", "fail unless the figures stay within limits"}});
    options.process(app);
    const int seconds = options.value("seconds").toInt();
    const int vanishEvery = options.value("vanish-every").toInt();

    QTemporaryDir dir;
    const QString link = dir.filePath("com1");
    QProcess sim;
    sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sim.start(options.value("sim"),
              {"--link", link, "--pace", "--lux", QString::number(FixedLux), "--random",
               options.value("random"), "--fault", options.value("fault")});
    if (!sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "soak: the simulator did not start\n");
        return 2;
    }
    sim.readAllStandardOutput();
    qputenv("QH74T20_PORTS", "COM1=" + link.toLocal8Bit());

    auto boxesOwned = std::make_unique<CountingBoxes>();
    CountingBoxes* boxes = boxesOwned.get();
    MainWindow window(std::move(boxesOwned));
    window.show();
    Form& form = window.form();
    Figures fig;

    // Connected after the window's own handlers, so these see what they left.
    QObject::connect(&window.context().tap, &FlowTap::readWritten, [&] { ++fig.sent; });
    bool snapshotDue = false;
    QObject::connect(&window.comm(), &SerialComm::OnComm, [&](int event) {
        ++fig.events;
        if (event != SerialComm::comEvReceive)
            return;
        ++fig.receives;
        if (window.state().PendingCmd == PendingRead && form.frontLamp() == Form::Lamp::Green) {
            ++fig.decoded;
            // The measured part starts between a reply and the next request.
            if (snapshotDue) {
                snapshotDue = false;
                fig.rssStart = residentMiB();
                fig.cpuStart = cpuSeconds();
                fig.sentAtStart = fig.sent;
                fig.decodedAtStart = fig.decoded;
                sim.write("timing reset\n");
            }
        }
        for (int box = 0; box < 10; ++box) {
            const QString shown = form.txtValue[box]->text();
            if (!allowed[box].contains(shown)) {
                ++fig.corrupted;
                std::fprintf(stderr, "drive: txtValue(%d) shows %s\n", box, qPrintable(shown));
            }
        }
    });

    QElapsedTimer clock;
    clock.start();
    qint64 lastBeat = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        fig.longestStallMs = std::max(fig.longestStallMs, clock.elapsed() - lastBeat);
        lastBeat = clock.elapsed();
    });
    // The heartbeat costs wake-ups of its own; cost measurements leave it out.
    if (!options.isSet("no-stall-watch"))
        heartbeat.start(5);

    // As the list reports a pick.
    const int baudIndex = form.Combo2->findText(options.value("baud"));
    form.Combo2->setCurrentIndex(baudIndex);
    emit form.Combo2->activated(baudIndex);
    form.txtDataLength->setText(options.value("count"));

    auto startPolling = [&] {
        form.txtTimerSet->setText(options.value("interval"));
        form.cmdOneM->click();
    };
    startPolling();

    // The device goes away and comes back; the user reopens the port and polls again.
    QTimer vanishing;
    QObject::connect(&vanishing, &QTimer::timeout, [&] {
        ++fig.vanishes;
        sim.write("vanish\n");
        QTimer::singleShot(1000, [&] {
            sim.write("return\n");
            QTimer::singleShot(200, [&] {
                form.cmdCom->click();
                startPolling();
            });
        });
    });
    if (vanishEvery > 0)
        vanishing.start(vanishEvery * 1000);

    // Memory is measured from after the start-up allocations have settled.
    QTimer::singleShot(std::min(5000, seconds * 1000 / 5), [&] {
        snapshotDue = true;
        fig.rssStart = residentMiB(); // in case nothing is decoded, as under a flood
        fig.cpuStart = cpuSeconds();
    });
    QTimer::singleShot(seconds * 1000, [&] {
        form.cmdStopOnce->click();
        vanishing.stop();
        fig.rssEnd = residentMiB();
        fig.cpuEnd = cpuSeconds();
        fig.sentAtEnd = fig.sent;
        // The reply to the last request is still on its way; wait for it before counting.
        QTimer::singleShot(500, [&] {
            fig.decodedAtEnd = fig.decoded;
            app.quit();
        });
    });
    app.exec();

    sim.readAllStandardOutput();
    sim.write("stats\ntiming\n");
    QString simSide;
    for (int i = 0; i < 20 && simSide.count(u'\n') < 2; ++i) {
        sim.waitForReadyRead(100);
        simSide += QString::fromLocal8Bit(sim.readAllStandardOutput());
    }
    const QStringList simLines = simSide.trimmed().split(u'\n');
    sim.terminate();
    sim.waitForFinished(3000);

    std::printf("drive: %d s at %s ms, %s register(s) at %s baud, faults in %s%% of replies"
                " (all along: %s), %lld vanish(es)\n",
                seconds, qPrintable(options.value("interval")), qPrintable(options.value("count")),
                qPrintable(options.value("baud")), qPrintable(options.value("random")),
                qPrintable(options.value("fault")), fig.vanishes);
    std::printf("  requests sent        %lld\n", fig.sent);
    for (const QString& line : simLines)
        std::printf("  sensor side          %s\n", qPrintable(line));
    std::printf("  serial events        %lld (receive %lld)\n", fig.events, fig.receives);
    std::printf("  values decoded       %lld\n", fig.decoded);
    std::printf("  corrupted shown      %lld\n", fig.corrupted);
    std::printf("  message boxes        %d\n", boxes->count);
    std::printf("  longest stall        %lld ms\n", fig.longestStallMs);
    std::printf("  resident memory      %.1f MiB -> %.1f MiB (%+.2f MiB)\n", fig.rssStart,
                fig.rssEnd, fig.rssEnd - fig.rssStart);
    std::printf("  measured part        %lld requests, %lld decoded, %.3f cpu s\n",
                fig.sentAtEnd - fig.sentAtStart, fig.decodedAtEnd - fig.decodedAtStart,
                fig.cpuEnd - fig.cpuStart);
    std::fflush(stdout);

    if (!options.isSet("limits"))
        return 0;
    const bool ok = fig.corrupted == 0 && fig.longestStallMs < 200 &&
                    fig.rssEnd - fig.rssStart < 2.0 && fig.decoded > 0;
    std::printf("  limits               %s\n", ok ? "held" : "BROKEN");
    return ok ? 0 : 1;
}
