// Sending: the steps by which a request goes out.

#include "handlers/sendsteps.h"

#include "form/context.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "form/windowstate.h"
#include "serial/serialcomm.h"
#include "text/hextext.h"

#include <QPlainTextEdit>

void ExpectReply(Context& c, PendingKind kind, qint16 length)
{
    c.state.PendingCmd = kind;
    c.state.ReplyLen = length;
}

void ResetReceive(Context& c)
{
    c.comm.setInBufferCount(0);
    c.comm.setInputLen(0);
    c.comm.setInputMode(1);
    c.comm.setRThreshold(0);
}

void SealFrame(Context& c, Frame& frame)
{
    const Crc crc = putCrc(frame);
    c.state.HiByte = crc.lowByte;
    c.state.LoByte = crc.highByte;
}

void BuildFrameText(Context& c, const Frame& frame)
{
    c.state.SendText += frameText(toBytes(frame));
}

void ArmReceive(Context& c, int threshold)
{
    c.comm.setRThreshold(threshold);
}

void ShowFrameText(Context& c)
{
    // Polling sends the same frame again and again; re-laying out the same text costs a repaint.
    if (c.form.txtCommand->toPlainText() != c.state.SendText)
        c.form.txtCommand->setPlainText(c.state.SendText);
}

void SendIfOpen(Context& c, const Frame& frame)
{
    if (c.comm.PortOpen()) {
        c.form.showLamp(Form::Lamp::Green);
        // A failed write means the device went away; the component closes the port for that.
        c.comm.setOutput(toBytes(frame));
    } else {
        c.form.showLamp(Form::Lamp::Red);
    }
}

void sendRequest(Context& c, Request request)
{
    if (!request.accepted()) {
        c.boxes.show(windowText(*request.refusal));
        return;
    }
    ExpectReply(c, request.pending, request.replyLen);
    c.state.SendText.clear();
    c.form.txtState->clear();
    ResetReceive(c);
    SealFrame(c, request.frame);
    BuildFrameText(c, request.frame);
    ArmReceive(c, request.threshold);
    ShowFrameText(c);
    SendIfOpen(c, request.frame);
}
