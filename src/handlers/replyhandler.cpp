// Replies: every event of the serial component, and what a reply changes in the boxes.

#include "handlers/replyhandler.h"

#include "form/context.h"
#include "form/flowtap.h"
#include "form/form.h"
#include "form/widgets.h"
#include "form/windowstate.h"
#include "modbus/replydecoder.h"
#include "serial/serialcomm.h"
#include "text/hextext.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <limits>

void applyReplyEffects(Form& f, const ReplyEffects& effects)
{
    for (const auto& write : effects.values)
        if (f.txtValue[write.box]->text() !=
            write.text) // polling mostly reads the same value again
            f.txtValue[write.box]->setText(write.text);
    for (int j : effects.blackened)
        setTextColour(f.txtValue[j], Qt::black);
    // The address goes both into the box an address change starts from and into the station box,
    // so the next read is addressed to the sensor that answered.
    if (effects.address) {
        f.txtSetID[0]->setText(*effects.address);
        f.txtStationID->setText(*effects.address);
    }
    if (effects.green)
        f.showLamp(Form::Lamp::Green);
}

void MSComm1OnComm(Context& c, SerialComm::Event event)
{
    Form& f = c.form;
    // Stops at the largest value, since a signed overflow would be undefined. Events other than
    // received data count too, and the read request compares this number with its send counter.
    if (c.state.RecvCount < std::numeric_limits<qint32>::max())
        ++c.state.RecvCount;
    f.lblErrCounter->setText(QString::number(c.state.RecvCount));
    if (event != SerialComm::comEvReceive)
        return;

    // Read first, then clear: the other order would throw the reply away.
    const QByteArray block = c.comm.Input();
    c.comm.setInBufferCount(0);
    f.txtState->setPlainText(dumpText(block));

    // Taken from the last read written, as the user may have edited the fields since.
    const ReadSent sent{c.state.ReadStation, c.state.ReadFunction, c.state.ReadStart};
    const ReplyEffects effects =
        decodeReply(c.state.PendingCmd, block, sent, f.txtValue[9]->text());
    applyReplyEffects(f, effects);
    // Emitted last, so directly connected listeners find the boxes and lamp already updated.
    emit c.tap.blockHandled(c.state.PendingCmd, sent, block, effects);
}
