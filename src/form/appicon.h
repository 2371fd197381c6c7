#pragma once

#include <QIcon>

// The application's icon, drawn from its SVG at whatever size and pixel ratio
// it is asked for. Its natural size is 32 x 32.
QIcon appIcon();
