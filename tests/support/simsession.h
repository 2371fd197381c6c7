#pragma once

#include "app/mainwindow.h"
#include "support/recordingboxes.h"
#include "support/simprocess.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <memory>

// The window, shown, with COM1 on the simulated sensor and its message boxes recorded.
struct SimSession {
    explicit SimSession(const QStringList& simOptions = {"--lux", "1234", "--pace"})
        : sim(simOptions)
    {
        sim.mapCom1();
        auto recorder = std::make_unique<RecordingBoxes>();
        boxes = recorder.get();
        window = std::make_unique<MainWindow>(std::move(recorder));
        window->show();
    }
    Form& form() { return window->form(); }

    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // "循环" then "停止": both counters back to 1 without a request going out.
    void resetCounters()
    {
        click(form().cmdOneM);
        click(form().cmdStopOnce);
    }
    void type(QLineEdit* box, const QString& text)
    {
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }

    SimProcess sim;
    RecordingBoxes* boxes = nullptr;
    std::unique_ptr<MainWindow> window;
};
