/*
 * Points COM1 at a fresh pseudo-terminal or at a missing device, then builds the window.
 */
#include "support/windowfixture.h"

WindowFixture::WindowFixture(bool withDevice)
{
    pty = std::make_unique<PtyPair>();
    qputenv("QH74T20_PORTS", withDevice ? "COM1=" + pty->device().toLocal8Bit()
                                        : QByteArray("COM1=/dev/qh74t20-no-such-port"));
    auto recorder = std::make_unique<RecordingBoxes>();
    // Taken before the move below leaves recorder null.
    boxes = recorder.get();
    window = std::make_unique<MainWindow>(std::move(recorder));
}
