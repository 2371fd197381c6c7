// Port control: choosing, opening and closing the window's port.

#include "handlers/portcontrol.h"

#include "form/context.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "form/pickcombobox.h"
#include "form/windowstate.h"
#include "serial/portnames.h"
#include "serial/serialcomm.h"
#include "text/numeric.h"

LineSettings lineSettings(const WindowState& state)
{
    return {state.CommRate};
}

namespace {

void reportOpenFailure(Context& c)
{
    c.form.showLamp(Form::Lamp::Red);
    c.boxes.show(QStringLiteral("串口已打开或被占用！"), QStringLiteral("出错提示"),
                 MessageBoxes::Icon::Warning);
}

} // namespace

void OpenOnComm(Context& c)
{
    // Holds until the next request, whose send steps replace this threshold with the one for its
    // reply.
    c.comm.setRThreshold(1);
    c.comm.setInputMode(1);
}

void Combo1Click(Context& c)
{
    // Closed before the selection is looked at, so with no entry selected the port stays closed.
    if (c.comm.PortOpen())
        c.comm.setPortOpen(false);
    const int index = c.form.Combo1->currentIndex();
    if (index == -1) {
        c.boxes.show(QStringLiteral("请选择端口"));
        return;
    }
    // List indexes start at 0 and port numbers at 1: index 2 selects port 3.
    c.comm.setCommPort(index + 1);
    c.state.CommNum = static_cast<qint16>(c.comm.CommPort());
    c.comm.setSettings(lineSettings(c.state));
    if (c.comm.PortOpen())
        return;
    c.comm.setPortOpen(true); // a missing or busy port is passed over
    OpenOnComm(c);
    // Set whether or not the port opened. A read that finds the port closed reports it and clears
    // this again, which stops further ticks from sending.
    c.state.PortReady = true;
}

void Combo2Click(Context& c)
{
    const int index = c.form.Combo2->currentIndex();
    const auto rate = numeric::wholeNumber(c.form.Combo2->itemText(index));
    // CommRate is a signed 16-bit field: 19200 is taken, while 38400 or text that is no number
    // leaves the former rate in force.
    if (rate && *rate > 0 && *rate <= 32767)
        c.state.CommRate = static_cast<qint16>(*rate);
    if (!c.comm.PortOpen()) {
        c.comm.setSettings(lineSettings(c.state));
        return;
    }
    // The rate is changed while the port is closed, so the reopening takes it up.
    c.comm.setPortOpen(false);
    c.comm.setSettings(lineSettings(c.state));
    if (!c.comm.setPortOpen(true))
        reportOpenFailure(c);
}

void pickBaud(Context& c, int baud)
{
    const int index = c.form.Combo2->findText(QString::number(baud));
    if (index < 0)
        return;
    c.form.Combo2->setCurrentIndex(index);
    // Setting the index from code does not emit activated, so the selection's handler has to be
    // called here.
    Combo2Click(c);
}

void cmdComClick(Context& c)
{
    if (!c.comm.PortOpen()) {
        c.comm.setSettings(lineSettings(c.state));
        c.form.showLamp(Form::Lamp::Green);
    } else {
        c.form.showLamp(Form::Lamp::Green);
        c.comm.setPortOpen(false);
    }
    // Both branches have shown green and left the port closed; a failure here turns the lamp red.
    if (!c.comm.setPortOpen(true))
        reportOpenFailure(c);
}

void Command1Click(Context& c)
{
    c.form.showLamp(Form::Lamp::Red);
    if (c.comm.PortOpen())
        c.comm.setPortOpen(false);
}
