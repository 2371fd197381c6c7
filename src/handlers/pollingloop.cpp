// Reading and polling: "循环", "停止" and the timer's tick.

#include "handlers/pollingloop.h"

#include "form/context.h"
#include "form/form.h"
#include "form/messageboxes.h"
#include "form/windowstate.h"
#include "handlers/readrequest.h"
#include "text/numeric.h"

#include <QLabel>
#include <QLineEdit>
#include <QTimer>

void cmdOneMClick(Context& c)
{
    Form& f = c.form;
    f.lblCounter->setText(QStringLiteral("1"));
    f.lblErrCounter->setText(QStringLiteral("1"));
    c.state.RecvCount = 1;
    const QString interval = f.txtTimerSet->text();
    if (!numeric::isNumeric(interval)) {
        c.boxes.show(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为100-60000!"));
        return;
    }
    const double whole = *numeric::wholeNumber(interval);
    if (whole > 60000 || whole < 50) {
        c.boxes.show(QStringLiteral("你输入的定时时长格式有误，应该为数字，值范围为50-60000!"));
        return;
    }
    c.state.PortReady = true;
    f.Timer2->start(static_cast<int>(*numeric::roundedNumber(interval)));
}

void cmdStopOnceClick(Context& c)
{
    c.form.Timer2->stop();
}

void Timer2Timer(Context& c)
{
    // A box left open by an earlier tick or click: its modal loop still delivers
    // ticks, and running them would stack one box on another.
    if (c.boxes.isOpen())
        return;
    Form& f = c.form;
    if (!numeric::isNumeric(f.txtDataLength->text()))
        f.txtDataLength->setText(QStringLiteral("1"));
    if (f.lblCounter->text().toLongLong() > 65535)
        f.lblCounter->setText(QStringLiteral("0"));
    if (c.state.PortReady)
        comDoOnceClick(c);
}
