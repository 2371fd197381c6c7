/*
 * Writes line settings as text: 19200 gives "19200,N,8,1".
 */
#include "sensor/serialbus.h"

QString LineSettings::text() const
{
    return QString::number(baud) + QStringLiteral(",N,8,1");
}
