// Reading and polling: the read request of "单次" and of every tick.

#include "handlers/readrequest.h"

#include "form/context.h"
#include "form/flowtap.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "form/windowstate.h"
#include "handlers/sendsteps.h"
#include "modbus/readframe.h"
#include "serial/serialcomm.h"
#include "text/numeric.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace {

// The counters are only ever written by the program, as whole decimal numbers.
qlonglong counterValue(const QLabel* label)
{
    return label->text().toLongLong();
}

} // namespace

void comDoOnceClick(Context& c)
{
    Form& f = c.form;
    c.state.SendText.clear();
    Request request = readRegisters({f.txtStationID->text(), f.txtFunID->text(),
                                     f.txtStartID->text(), f.txtDataLength->text()});
    if (!request.accepted()) {
        c.boxes.show(windowText(*request.refusal));
        return;
    }
    f.txtState->clear();
    const qlonglong sent = counterValue(f.lblCounter) + 1;
    f.lblCounter->setText(QString::number(sent));
    // More replies than requests: the line is out of step, so this one is only counted.
    if (counterValue(f.lblErrCounter) > sent)
        return;

    if (!c.comm.PortOpen()) {
        c.boxes.show(QStringLiteral("打开串口出错，请确定串口是否已被占用"));
        f.showLamp(Form::Lamp::Red);
        c.state.PortReady = false;
        return;
    }
    f.showLamp(Form::Lamp::Yellow);
    ResetReceive(c);
    SealFrame(c, request.frame);
    c.state.ReplyLen = request.replyLen;
    ArmReceive(c, c.state.ReplyLen);
    c.state.PendingCmd = PendingRead;
    c.state.ReadStation = request.frame[0];
    c.state.ReadFunction = request.frame[1];
    c.state.ReadStart = request.frame[3];
    if (c.comm.setOutput(toBytes(request.frame)))
        emit c.tap.readWritten({request.frame[0], request.frame[1], request.frame[3]},
                               request.frame[5]);
    BuildFrameText(c, request.frame);
    ShowFrameText(c);
}
