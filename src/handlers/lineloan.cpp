// Line loan: the window's line lent to a field tool, and given back as it was found.

#include "handlers/lineloan.h"

#include "form/context.h"
#include "form/form.h"
#include "form/windowstate.h"
#include "handlers/pollingloop.h"
#include "serial/portnames.h"
#include "serial/serialcomm.h"

#include <QTimer>

LineLoan::LineLoan(Context& c) : c_(c)
{
    wasPolling_ = c.form.Timer2->isActive();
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
    if (wasPolling_)
        c_.form.Timer2->start(); // at the interval it had
}

LineLender lenderOf(Context& c)
{
    return {[&c] { return std::make_unique<LineLoan>(c); },
            [&c] { return c.form.Timer2->isActive(); }};
}
