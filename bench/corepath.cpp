// The core path of one reading, for callgrind: build the read request from the
// boxes, seal it and show its text; decode the reply, show its dump and write
// the boxes, through the same steps the window runs. Run as: corepath N; only
// corePathOnce is counted.
#include "form/context.h"
#include "form/flowtap.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "form/windowstate.h"
#include "handlers/replyhandler.h"
#include "handlers/sendsteps.h"
#include "modbus/crc.h"
#include "modbus/readframe.h"
#include "modbus/replydecoder.h"
#include "serial/serialcomm.h"
#include "text/hextext.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <cstdio>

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

__attribute__((noinline)) void corePathOnce(Context& c, const QByteArray& reply)
{
    Form& f = c.form;
    c.state.SendText.clear();
    Request r = readRegisters({f.txtStationID->text(), f.txtFunID->text(), f.txtStartID->text(),
                               f.txtDataLength->text()});
    SealFrame(c, r.frame);
    BuildFrameText(c, r.frame);
    ShowFrameText(c);

    f.txtState->setPlainText(dumpText(reply));
    applyReplyEffects(f, decodeReply(PendingRead, reply, {r.frame[0], r.frame[1], r.frame[3]},
                                     f.txtValue[9]->text()));
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QWidget window;
    Form form(&window);
    WindowState state;
    SerialComm comm;
    NoBoxes boxes;
    FlowTap tap;
    Context context{form, state, comm, boxes, tap};
    const int n = argc > 1 ? std::atoi(argv[1]) : 1000;
    const QByteArray replies[2] = {replyFor(1234), replyFor(4321)};
    for (int i = 0; i < n; ++i)
        corePathOnce(context, replies[i % 2]);
    std::printf("%s\n", qPrintable(form.txtValue[0]->text()));
    return 0;
}
