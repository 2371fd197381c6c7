#pragma once

#include "master/line.h"

#include <memory>

// The line a port's name stands for: a serial device.
std::unique_ptr<Line> makeLine(const QString& name);
