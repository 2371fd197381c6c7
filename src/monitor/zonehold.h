#pragma once

#include "control/zone.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <variant>

// A person's hold of a zone's output as the HTTP API is asked it, a JSON body such as
// {"what": "lamps", "to": "on", "for": "2h"}: to on, off or auto (the hold released),
// for a time or, without "for", until released.
struct HoldRequest {
    ZoneOutput what = ZoneOutput::Lamps;
    std::optional<bool> to; // none: automatic again
    std::optional<qint64> forS;
};

// The request, or what is wrong with the body.
std::variant<HoldRequest, QString> parseHoldRequest(const QByteArray& body);

// Whether an Authorization header carries the bearer token, in a time that tells
// nothing of how much of it was right.
bool bearerMatches(const QByteArray& authorization, const QByteArray& token);
