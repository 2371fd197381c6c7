#pragma once

#include <QString>
#include <QtGlobal>

// How long ago, as the window and the status page say it: "12 秒前", "3 分钟前", "2 小时前".
QString ageText(qint64 seconds);
// How long, without the "ago": "12 秒", for an uptime or a connection's age.
QString durationText(qint64 seconds);
