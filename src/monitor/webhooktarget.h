#pragma once

#include "control/zoneevent.h"
#include "judge/event.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>
#include <variant>

// A webhook of the site's: where each event is POSTed, and in which form: JSON as the
// JSON output has it, or a short message in Chinese to a group bot (DingTalk, WeCom,
// Feishu), in the JSON each takes, signed with the bot's secret where it has one. Its
// URL is a secret: a bot's token is in its path or query, so that whoever has the URL
// may post to the group. It is shown only as scheme, host and port.
struct WebhookTarget {
    enum class Kind { Json, DingTalk, WeCom, Feishu };
    Kind kind = Kind::Json;
    QUrl url;
    QString secret; // a bot's signing secret (DingTalk, Feishu)

    bool operator==(const WebhookTarget&) const = default;
};

// "[KIND] URL [secret=SECRET]", KIND json (the default), dingtalk, wecom or feishu; what
// is wrong otherwise, in words that never say the text back.
std::variant<WebhookTarget, QString> parseWebhook(const QString& text);
QString webhookKindName(WebhookTarget::Kind kind);

// "https://oapi.dingtalk.com:443/***": all but where it goes masked.
QString shownUrl(const QUrl& url);
// Text with every piece of url that is a secret (the whole, its user, password, path
// and query, in any encoding) masked: an error's words may quote them.
QString maskedIn(QString text, const QUrl& url);

// What the target is sent for an event: its JSON as it is, or the bot's message in it.
QByteArray webhookBody(const WebhookTarget& target, const QString& message, const QString& json);
// The request as it goes at nowMs: DingTalk's signature in the query, Feishu's in the
// body, both an HMAC-SHA256 of the time and the secret.
QUrl webhookUrlAt(const WebhookTarget& target, qint64 nowMs);
QByteArray webhookBodyAt(const WebhookTarget& target, const QByteArray& body, qint64 nowMs);
// A bot answers 200 and says in its body whether it took the message ({"errcode": 0},
// {"code": 0}): its words when it did not.
std::optional<QString> refusedIn(const WebhookTarget& target, const QByteArray& answer);

// The message a group bot gets, in Chinese: what happened at which station, its value,
// limit and time.
QString eventMessage(const StationEvent& event, const QString& id);
// A zone's event for a group bot: the zone, the output, what happened, from and to, why.
QString zoneEventMessage(const ZoneEvent& event);

// What the target is sent for a station's event with its id (json: the event's own JSON).
inline QByteArray webhookBody(const WebhookTarget& target, const StationEvent& event,
                              const QString& id, const QString& json)
{
    return webhookBody(target, eventMessage(event, id), json);
}
