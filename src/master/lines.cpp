#include "master/lines.h"

#include "master/serialline.h"

std::unique_ptr<Line> makeLine(const QString& name)
{
    return std::make_unique<SerialLine>(name);
}
