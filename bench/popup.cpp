// How long the port list takes to open: the window as shipped, its list of 25
// entries shown and hidden again, over the system's own serial ports.
// Prints "popup median_ms M max_ms X listing_ms L", L being one listing of the
// system's ports, for reference.
#include "app/mainwindow.h"
#include "form/pickcombobox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSerialPortInfo>
#include <QTest>
#include <algorithm>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    MainWindow window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    PickComboBox* ports = window.form().Combo1;
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        QElapsedTimer clock;
        clock.start();
        ports->showPopup();
        QCoreApplication::processEvents();
        times.push_back(clock.nsecsElapsed() / 1e6);
        ports->hidePopup();
        QTest::qWait(20);
    }
    times.erase(times.begin()); // the first one loads the popup's own code
    std::sort(times.begin(), times.end());
    QElapsedTimer clock;
    clock.start();
    (void)QSerialPortInfo::availablePorts();
    std::printf("popup median_ms %.2f max_ms %.2f listing_ms %.2f\n", times[times.size() / 2],
                times.back(), clock.nsecsElapsed() / 1e6);
    return 0;
}
