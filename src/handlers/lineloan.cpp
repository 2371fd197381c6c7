// Line loan: the window's line lent to a field tool, and given back as it was found.

#include "handlers/lineloan.h"

#include "form/context.h"
#include "form/windowstate.h"
#include "handlers/pollingloop.h"
#include "serial/portnames.h"
#include "serial/serialcomm.h"

LineLoan::LineLoan(Context& c) : c_(c)
{
    cmdStopOnceClick(c); // as "停止" does
    wasOpen_ = c.comm.PortOpen();
    lamp_ = c.form.frontLamp();
    device_ = wasOpen_ ? c.comm.deviceName() : deviceForPort(c.comm.CommPort());
    baud_ = c.comm.Settings().baud;
    if (wasOpen_)
        c.comm.setPortOpen(false);
}

LineLoan::~LineLoan()
{
    if (wasOpen_ && !c_.comm.PortOpen())
        c_.comm.setPortOpen(true);
    c_.form.showLamp(lamp_);
}
