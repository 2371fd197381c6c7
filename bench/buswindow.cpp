// The window's bus watch at the line's pace, for the benchmark: the main window on a
// simulated bus of N sensors, "总线监视" over all of them with no pause between
// rounds. Prints the longest stall of the event loop, resident memory after a
// warm-up and at the end, and the readings a second.
//   bench-buswindow SIM N SECONDS
#include "app/mainwindow.h"
#include "common/processmeter.h"
#include "fieldtools/busmonitor.h"
#include "form/messageboxes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

class NoBoxes : public MessageBoxes {
public:
    void show(const QString&, const QString&, Icon) override {}
    bool isOpen() const override { return false; }
};

constexpr int WarmUpSeconds = 10;

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    const int sensors = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    QTemporaryDir dir;
    const QString link = dir.filePath("com1");
    QStringList options = {"--link", link, "--pace"};
    for (int station = 1; station <= sensors; ++station)
        options << "--device" << QString::number(station);
    QProcess sim;
    sim.start(QString::fromLocal8Bit(argv[1]), options);
    if (!sim.waitForReadyRead(5000))
        return 2;
    qputenv("QH74T20_PORTS", "COM1=" + link.toLocal8Bit());
    MainWindow window(std::make_unique<NoBoxes>());
    window.show();
    window.tools().showBusMonitor();
    BusMonitor* bus = window.tools().busMonitor();
    bus->findChild<QLineEdit*>()->setText(QStringLiteral("1-%1").arg(sensors));
    bus->findChild<QSpinBox*>()->setValue(0);
    qint64 readings = 0;
    QObject::connect(bus, &BusMonitor::reading, [&] { ++readings; });
    bus->start();

    QElapsedTimer beat;
    beat.start();
    qint64 longestStall = 0;
    QTimer heartbeat; // a late beat is a stall of the event loop
    QObject::connect(&heartbeat, &QTimer::timeout,
                     [&] { longestStall = std::max(longestStall, beat.restart() - 5); });
    double rssAfterWarmUp = 0;
    qint64 readingsAtWarmUp = 0;
    QTimer::singleShot(WarmUpSeconds * 1000, [&] {
        rssAfterWarmUp = residentMiB();
        readingsAtWarmUp = readings;
        longestStall = 0;
        heartbeat.start(5);
        beat.restart();
    });
    QTimer::singleShot((WarmUpSeconds + seconds) * 1000, [&] {
        bus->stop();
        std::printf("stall_ms %lld rss_start_mib %.2f rss_end_mib %.2f readings_per_s %.2f\n",
                    longestStall, rssAfterWarmUp, residentMiB(),
                    double(readings - readingsAtWarmUp) / seconds);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    const int code = app.exec();
    sim.terminate();
    sim.waitForFinished(3000);
    return code;
}
