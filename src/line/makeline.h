#pragma once

#include "line/line.h"
#include "line/portname.h"

#include <memory>

// The line a port stands for.
std::unique_ptr<Line> makeLine(const PortName& port);
