/*
 * Reads the two things an HTTP request for a hold brings: its JSON body, turned into a HoldRequest
 * or an error text, and its Authorization header, compared with the expected token. The two
 * functions are independent and keep no state.
 */
#include "monitor/zonehold.h"

#include "judge/duration.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

std::variant<HoldRequest, QString> parseHoldRequest(const QByteArray& body)
{
    // Malformed JSON gives a null document, so it gets the same answer as an array.
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    if (!doc.isObject())
        return QStringLiteral("the body is a JSON object: {\"what\": \"lamps\", \"to\": \"on\", "
                              "\"for\": \"2h\"}");
    const QJsonObject o = doc.object();
    // Unknown keys are refused rather than ignored: a misspelt "for" would otherwise become a hold
    // without an end.
    for (auto it = o.begin(); it != o.end(); ++it)
        if (it.key() != QLatin1String("what") && it.key() != QLatin1String("to") &&
            it.key() != QLatin1String("for"))
            return QStringLiteral("unknown key \"%1\"").arg(it.key());
    HoldRequest r;
    const QString what = o.value(QLatin1String("what")).toString();
    if (what == QLatin1String("lamps"))
        r.what = ZoneOutput::Lamps;
    else if (what == QLatin1String("shade"))
        r.what = ZoneOutput::Shade;
    else
        return QStringLiteral("\"what\" is lamps or shade");
    // A screen is closed (on) or open (off) too.
    const QString to = o.value(QLatin1String("to")).toString();
    // "auto" passes through without setting r.to, and that empty value is what asks for the
    // release.
    if (to == QLatin1String("on") || to == QLatin1String("closed"))
        r.to = true;
    else if (to == QLatin1String("off") || to == QLatin1String("open"))
        r.to = false;
    else if (to != QLatin1String("auto"))
        return QStringLiteral("\"to\" is on, off or auto");
    if (o.contains(QLatin1String("for"))) {
        // The limit is 30 * 86400 = 2592000 seconds, with exactly 30 days still accepted. A
        // release has no length, so "for" beside "auto" is an error.
        const auto s = parseDuration(o.value(QLatin1String("for")).toString());
        if (!s || *s <= 0 || *s > 30 * 86400)
            return QStringLiteral("\"for\" is a duration up to 30d (90s, 10m, 2h)");
        if (!r.to)
            return QStringLiteral("\"for\" goes with \"to\": on or off");
        r.forS = *s;
    }
    return r;
}

bool bearerMatches(const QByteArray& authorization, const QByteArray& token)
{
    // An empty token matches nothing; otherwise a header of "Bearer " with nothing after it would
    // be accepted.
    if (token.isEmpty() || !authorization.startsWith("Bearer "))
        return false;
    // Digests of equal length, compared byte by byte to the end whatever differs.
    const QByteArray a = QCryptographicHash::hash(authorization.mid(7), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(token, QCryptographicHash::Sha256);
    // Collects the differing bits of all the bytes and stays 0 only when both digests are equal.
    // Leaving the loop early would make its duration depend on where they differ.
    char differs = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        differs |= char(a[i] ^ b[i]);
    return differs == 0;
}
