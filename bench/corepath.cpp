// The core path of one reading, for callgrind: the shipped handlers of "单次"
// (comDoOnceClick) and of the receive event (MSComm1OnComm), with the window's
// controls, state and serial component, over a pseudo-terminal whose far end this
// program plays. Run as: corepath N; only the corePathOnce* functions are counted,
// not the event loop that carries the bytes between them.
#include "form/context.h"
#include "form/flowtap.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "form/windowstate.h"
#include "handlers/readrequest.h"
#include "handlers/replyhandler.h"
#include "modbus/crc.h"
#include "serial/serialcomm.h"

#include <QApplication>
#include <QLineEdit>
#include <cstdio>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray replyFor(quint16 lux)
{
    return withCrc(QByteArray::fromHex("010302") + char(lux >> 8) + char(lux & 0xFF));
}

class NoBoxes : public MessageBoxes {
public:
    void show(const QString&, const QString&, Icon) override {}
    bool isOpen() const override { return false; }
};

} // namespace

__attribute__((noinline)) void corePathOnceRequest(Context& c)
{
    comDoOnceClick(c);
}

__attribute__((noinline)) void corePathOnceReply(Context& c, SerialComm::Event event)
{
    MSComm1OnComm(c, event);
}

int main(int argc, char* argv[])
{
    int controller = -1, device = -1;
    char name[256] = {};
    if (openpty(&controller, &device, name, nullptr, nullptr) != 0)
        return 1;
    termios raw{};
    tcgetattr(device, &raw);
    cfmakeraw(&raw);
    tcsetattr(device, TCSANOW, &raw);
    fcntl(controller, F_SETFL, fcntl(controller, F_GETFL) | O_NONBLOCK);
    qputenv("QH74T20_PORTS", QByteArray("COM1=") + name);

    QApplication app(argc, argv);
    QWidget window;
    Form form(&window);
    WindowState state;
    SerialComm comm;
    NoBoxes boxes;
    FlowTap tap;
    Context context{form, state, comm, boxes, tap};
    comm.setCommPort(1);
    if (!comm.setPortOpen(true))
        return 1;
    int handled = 0;
    QObject::connect(&comm, &SerialComm::OnComm, [&](SerialComm::Event event) {
        corePathOnceReply(context, event);
        ++handled;
    });

    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const QByteArray replies[2] = {replyFor(1234), replyFor(4321)};
    char request[64];
    for (int i = 0; i < n; ++i) {
        corePathOnceRequest(context);
        while (::read(controller, request, sizeof request) <= 0)
            QCoreApplication::processEvents();
        const QByteArray& reply = replies[i % 2];
        if (::write(controller, reply.constData(), size_t(reply.size())) != reply.size())
            return 1;
        while (handled <= i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    std::printf("%s\n", qPrintable(form.txtValue[0]->text()));
    return 0;
}
