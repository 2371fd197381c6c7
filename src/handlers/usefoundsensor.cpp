// Use a found sensor: the sensor the finder chose, applied to the window as a user would.

#include "handlers/usefoundsensor.h"

#include "form/context.h"
#include "form/form.h"
#include "handlers/portcontrol.h"

#include <QLineEdit>

void useFoundSensor(Context& c, int station, int baud)
{
    pickBaud(c, baud);
    const QString address = QString::number(station);
    c.form.txtStationID->setText(address);
    c.form.txtSetID[0]->setText(address);
}
