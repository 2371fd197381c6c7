#pragma once

#include "app/mainwindow.h"
#include "support/ptypair.h"
#include "support/recordingboxes.h"

#include <memory>

// A main window whose COM1 is one end of a fresh pseudo-terminal pair and whose
// message boxes are recorded.
struct WindowFixture {
    explicit WindowFixture(bool withDevice = true);

    Form& form() { return window->form(); }
    WindowState& state() { return window->state(); }
    SerialComm& comm() { return window->comm(); }

    std::unique_ptr<PtyPair> pty;
    RecordingBoxes* boxes = nullptr;
    std::unique_ptr<MainWindow> window;
};
