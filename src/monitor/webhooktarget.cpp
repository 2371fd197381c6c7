/*
 * Turns a webhook's configuration text into a target, writes the Chinese text for an event, wraps
 * it in the form the target takes and reads the answer. parseWebhook comes first. eventMessage or
 * zoneEventMessage then gives the text, and webhookBody the unsigned body. webhookUrlAt and
 * webhookBodyAt add the signature from the time they are given, so one stored body can be signed
 * afresh for each sending. refusedIn judges the reply, while shownUrl and maskedIn prepare
 * addresses and error texts for display. The functions share no changing state.
 */
#include "monitor/webhooktarget.h"

#include "sensor/reading.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QStringList>

namespace {

struct KindName {
    WebhookTarget::Kind kind;
    const char* name;
};
// Read both ways: parseWebhook finds the kind by its word, webhookKindName the word by its kind. A
// kind added to the enum needs a row here, and the usage texts in parseWebhook list the words
// separately.
constexpr KindName Kinds[] = {{WebhookTarget::Kind::Json, "json"},
                              {WebhookTarget::Kind::DingTalk, "dingtalk"},
                              {WebhookTarget::Kind::WeCom, "wecom"},
                              {WebhookTarget::Kind::Feishu, "feishu"}};

QString toText(StationEvent::To to)
{
    switch (to) {
    case StationEvent::To::OffNormal:
        return QStringLiteral("越限");
    case StationEvent::To::Fault:
        return QStringLiteral("故障");
    case StationEvent::To::Normal:
        return QStringLiteral("恢复正常");
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return QString();
}

QByteArray compact(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// base64(HMAC-SHA256(key, message)), as the bots sign.
QByteArray signature(const QByteArray& key, const QByteArray& message)
{
    // Qt takes the message before the key, the reverse of this function's order. Both are byte
    // arrays, so a swap would compile and merely give a wrong signature.
    return QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256).toBase64();
}

} // namespace

QString webhookKindName(WebhookTarget::Kind kind)
{
    for (const KindName& k : Kinds)
        if (k.kind == kind)
            return QString::fromLatin1(k.name);
    return QString();
}

std::variant<WebhookTarget, QString> parseWebhook(const QString& text)
{
    QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    WebhookTarget target;
    if (!words.isEmpty() && !words.first().contains(u':')) {
        const QString kind = words.takeFirst();
        bool known = false;
        for (const KindName& k : Kinds)
            if (kind == QLatin1String(k.name)) {
                target.kind = k.kind;
                known = true;
            }
        if (!known)
            return QStringLiteral("%1 takes [KIND] URL [secret=SECRET], KIND json, dingtalk, "
                                  "wecom or feishu");
    }
    // The secret is taken off the end before the words are counted, so that exactly one word, the
    // address, must be left. The 7 is the length of "secret=".
    if (!words.isEmpty() && words.last().startsWith(QLatin1String("secret="))) {
        target.secret = words.takeLast().mid(7);
        if (target.kind != WebhookTarget::Kind::DingTalk &&
            target.kind != WebhookTarget::Kind::Feishu)
            return QStringLiteral("%1: only a dingtalk or feishu webhook is signed with a secret");
    }
    // Catches both a kind with no address and surplus words. The %1 stays in the returned text as
    // a place for the caller to fill, as in the other errors here.
    if (words.size() != 1)
        return QStringLiteral("%1 takes [KIND] URL [secret=SECRET], KIND json, dingtalk, wecom "
                              "or feishu");
    target.url = QUrl(words.first(), QUrl::StrictMode);
    if (!target.url.isValid() || target.url.host().isEmpty() ||
        (target.url.scheme() != QLatin1String("http") &&
         target.url.scheme() != QLatin1String("https")))
        return QStringLiteral("%1 takes an http:// or https:// address");
    return target;
}

QString shownUrl(const QUrl& url)
{
    // The default port is written out when the address names none: 443 for https, 80 otherwise.
    return QStringLiteral("%1://%2:%3/***")
        .arg(url.scheme(), url.host())
        .arg(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

QString maskedIn(QString text, const QUrl& url)
{
    const QString shown = shownUrl(url);
    // The whole address is replaced before its parts. Once a path inside it had become ***, the
    // full string would no longer be found. Three forms are tried because a message may quote it
    // decoded or percent-encoded.
    for (QUrl::ComponentFormattingOptions form :
         {QUrl::ComponentFormattingOptions(QUrl::PrettyDecoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyEncoded),
          QUrl::ComponentFormattingOptions(QUrl::FullyDecoded)})
        text.replace(url.toString(QUrl::FormattingOptions(form)), shown);
    // Pieces of fewer than two characters are skipped: a path of "/" would turn each slash in the
    // text into ***, and an empty piece would match between all characters.
    for (const QString& secret :
         {url.password(), url.userName(), url.query(), url.path(),
          QString::fromUtf8(url.query(QUrl::FullyEncoded).toUtf8()), url.path(QUrl::FullyEncoded)})
        if (secret.size() > 1)
            text.replace(secret, QStringLiteral("***"));
    return text;
}

QString eventMessage(const StationEvent& e, const QString& id)
{
    const bool back = e.to == StationEvent::To::Normal;
    QStringList lines{QStringLiteral("QH74T20 %1：地址 %2 %3，%4")
                          .arg(back ? QStringLiteral("光照恢复") : QStringLiteral("光照告警"))
                          .arg(e.station)
                          .arg(eventKindWindowText(e.kind), toText(e.to))};
    // Value and limit get a line only when the event has them. Ten significant digits in 'g' form
    // drop trailing zeros, so 500.0 reads 500 and 1200.5 stays 1200.5.
    if (e.value)
        lines << QStringLiteral("数值：%1 lx").arg(*e.value, 0, 'g', 10);
    if (e.limit)
        lines << QStringLiteral("限值：%1 lx").arg(*e.limit, 0, 'g', 10);
    // The time is shown in the local zone of the machine, with the zone's abbreviation after it
    // (the t in the format).
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(e.ms);
    lines << QStringLiteral("自：%1").arg(at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")));
    if (!id.isEmpty())
        lines << QStringLiteral("编号：%1").arg(id);
    return lines.join(u'\n');
}

QByteArray webhookBody(const WebhookTarget& target, const QString& message, const QString& json)
{
    // The bots' forms differ in their keys: the text sits in text.content for DingTalk and WeCom,
    // but in content.text for Feishu, whose type key is msg_type. A Json target gets the event's
    // own JSON and ignores message.
    switch (target.kind) {
    case WebhookTarget::Kind::Json:
        return json.toUtf8();
    case WebhookTarget::Kind::DingTalk:
    case WebhookTarget::Kind::WeCom:
        return compact({{"msgtype", "text"}, {"text", QJsonObject{{"content", message}}}});
    case WebhookTarget::Kind::Feishu:
        return compact({{"msg_type", "text"}, {"content", QJsonObject{{"text", message}}}});
    }
    return json.toUtf8();
}

QString zoneEventMessage(const ZoneEvent& e)
{
    // Indexed by the number of e.kind, so the order must follow the enumerators of that type. A
    // kind inserted in the middle needs its text at the same position, or later kinds get the
    // wrong words.
    static const char* const what[] = {"已切换",
                                       "建议切换（建议模式，未写输出）",
                                       "被保护保持",
                                       "无法确认",
                                       "恢复可信",
                                       "回退运行",
                                       "恢复自动",
                                       "发现状态不同",
                                       "手动保持",
                                       "解除保持",
                                       "今日光照累积无法达到目标"};
    // The same bool reads differently by output: true is lamps switched on, but a screen drawn
    // closed.
    const auto state = [&](bool on) {
        if (e.output == ZoneOutput::Lamps)
            return on ? QStringLiteral("开") : QStringLiteral("关");
        return on ? QStringLiteral("合上") : QStringLiteral("打开");
    };
    // All three texts go into one arg call, which fills the places in a single pass, so a percent
    // sign in a zone's name is not taken for another place.
    QString head = QStringLiteral("QH74T20 区域 %1：%2%3")
                       .arg(e.zone,
                            e.output == ZoneOutput::Lamps ? QStringLiteral("补光灯")
                                                          : QStringLiteral("遮阳幕"),
                            QString::fromUtf8(what[int(e.kind)]));
    // Without a new state nothing is added; without an old one only the new state is shown. Lamps
    // going from off to on add "，关 → 开".
    if (e.to)
        head += QStringLiteral("，%1%2").arg(
            e.from ? state(*e.from) + QStringLiteral(" → ") : QString(), state(*e.to));
    QStringList lines{head};
    if (!e.reason.isEmpty())
        lines << QStringLiteral("原因：%1").arg(e.reason);
    lines << QStringLiteral("时间：%1")
                 .arg(QDateTime::fromMSecsSinceEpoch(e.ms).toString(
                     QStringLiteral("yyyy-MM-dd HH:mm:ss t")));
    return lines.join(u'\n');
}

QUrl webhookUrlAt(const WebhookTarget& target, qint64 nowMs)
{
    if (target.kind != WebhookTarget::Kind::DingTalk || target.secret.isEmpty())
        return target.url;
    // DingTalk's time is in milliseconds. The same digits must be both signed and sent, and the
    // secret serves as the key and as the second line of the message.
    const QByteArray timestamp = QByteArray::number(nowMs);
    const QByteArray sign =
        signature(target.secret.toUtf8(), timestamp + '\n' + target.secret.toUtf8());
    // Base64's '+' and '/' go percent-encoded, or a '+' would be read as a space.
    QUrl url = target.url;
    // The existing query is kept in encoded form, so its own escapes survive. With a query of
    // "a=1" and nowMs 5000 the result begins "a=1&timestamp=5000&sign=".
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query += u'&';
    query +=
        QStringLiteral("timestamp=%1&sign=%2")
            .arg(QString::fromLatin1(timestamp), QString::fromLatin1(sign.toPercentEncoding()));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

QByteArray webhookBodyAt(const WebhookTarget& target, const QByteArray& body, qint64 nowMs)
{
    if (target.kind != WebhookTarget::Kind::Feishu || target.secret.isEmpty())
        return body;
    // Feishu's time is in whole seconds, so 5999 ms gives "5".
    const QByteArray timestamp = QByteArray::number(nowMs / 1000);
    // The body must be a JSON object, as webhookBody makes it for Feishu. Anything else parses to
    // an empty object, and only the two fields added here would be sent.
    QJsonObject o = QJsonDocument::fromJson(body).object();
    o["timestamp"] = QString::fromLatin1(timestamp);
    // Feishu signs nothing with the time and the secret as the key.
    o["sign"] = QString::fromLatin1(signature(timestamp + '\n' + target.secret.toUtf8(), {}));
    return compact(o);
}

std::optional<QString> refusedIn(const WebhookTarget& target, const QByteArray& answer)
{
    // For a Json target the answer's body is not examined and never counts as a refusal.
    if (target.kind == WebhookTarget::Kind::Json)
        return std::nullopt;
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    const char* code = target.kind == WebhookTarget::Kind::Feishu ? "code" : "errcode";
    const char* message = target.kind == WebhookTarget::Kind::Feishu ? "msg" : "errmsg";
    // The default of -1 makes a missing code, a code that is not a number or an answer that is not
    // JSON count as a refusal; only a numeric 0 is acceptance.
    if (o.value(QLatin1String(code)).toInt(-1) == 0)
        return std::nullopt;
    return QStringLiteral("%1 %2: %3")
        .arg(QLatin1String(code))
        .arg(o.value(QLatin1String(code)).toVariant().toString(),
             o.value(QLatin1String(message)).toString());
}
