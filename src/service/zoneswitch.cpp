#include "service/zoneswitch.h"

void ZoneSwitch::found(bool on, std::optional<bool> asked)
{
    state_ = on;
    busy_ = false;
    if (asked && on != *asked) {
        disagrees_ = true;
        fail(QStringLiteral("%1 stands %2 after it was switched %3")
                 .arg(address_.text(), on ? QLatin1String("on") : QLatin1String("off"),
                      *asked ? QLatin1String("on") : QLatin1String("off")));
        return;
    }
    // An output that did not follow its command is believed again only when it stands
    // as commanded; one that could not be asked, as it is found.
    if (disagrees_ && on != commanded_)
        return;
    disagrees_ = false;
    if (!std::exchange(fault_, QString()).isEmpty())
        emit cleared();
    if (asked)
        emit switched(on);
    else
        emit readBack(on);
}

void ZoneSwitch::fail(const QString& why)
{
    busy_ = false;
    if (why != std::exchange(fault_, why))
        emit faulted(why);
}
