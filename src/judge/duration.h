#pragma once

#include <QString>
#include <optional>

// A duration as written where durations are new: a whole number and its unit, "90s",
// "60m", "2h", "1d". Seconds; nothing for another text.
std::optional<qint64> parseDuration(const QString& text);
// The same written back: "90s", "1h", "60m".
QString durationWords(qint64 seconds);
