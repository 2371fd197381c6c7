// The events' webhooks without a receiver: what waits is bounded and its drops counted,
// and a URL, a secret, is never said but for where it goes; the forms a group bot takes.

#include "monitor/webhooks.h"
#include "support/loopback.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

namespace {

WebhookTarget target(const QString& text)
{
    const auto parsed = parseWebhook(text);
    return std::holds_alternative<WebhookTarget>(parsed) ? std::get<WebhookTarget>(parsed) : WebhookTarget{};
}

} // namespace

class TestWebhooks : public QObject {
    Q_OBJECT
private slots:
    // Nobody listens: the first event is on its way (and tried again), the queue holds
    // MostWaiting, and what went past it is counted dropped, never silently lost. What
    // is said of the URL is where it goes, never its token.
    void boundedAndCounted()
    {
        const int port = freePort();
        AlarmWebhooks hooks({target(QStringLiteral("http://site:s3cret@127.0.0.1:%1/api/webhook/T0KEN?key=K3Y").arg(port))});
        QSignalSpy said(&hooks, &AlarmWebhooks::said);
        const std::size_t extra = 5;
        for (std::size_t i = 0; i < AlarmWebhooks::MostWaiting + extra; ++i)
            hooks.post(StationEvent{qint64(i), 1, StationEvent::Kind::Away, StationEvent::To::Fault, {}, {}}, QString::number(i),
                       QString::number(i));
        QTRY_VERIFY(said.size() > 0);
        const AlarmWebhooks::Counts c = hooks.counts();
        QCOMPARE(c.dropped, qint64(extra));
        QCOMPARE(c.waiting, qint64(AlarmWebhooks::MostWaiting));
        QCOMPARE(c.delivered, 0);
        QVERIFY(c.failures >= 1);
        const QString line = said.first().first().toString();
        QVERIFY2(line.contains(QStringLiteral("http://127.0.0.1:%1/***").arg(port)), qPrintable(line));
        for (const char* secret : {"s3cret", "site", "T0KEN", "K3Y"})
            QVERIFY2(!line.contains(secret), qPrintable(line));
        // A target taken out by a reload: what waited for it is dropped, and counted.
        hooks.setTargets({});
        QCOMPARE(hooks.counts().dropped, qint64(extra + AlarmWebhooks::MostWaiting));
        QCOMPARE(hooks.counts().waiting, 0);
    }

    // Every webhook URL is shown as scheme, host and port: the sites' bots keep their
    // token in the path or the query.
    void shownMasked_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("shown");
        QTest::newRow("password") << "https://u:pw@h.example/a?b=1" << "https://h.example:443/***";
        QTest::newRow("home assistant") << "http://ha.local:8123/api/webhook/abc123" << "http://ha.local:8123/***";
        QTest::newRow("dingtalk") << "https://oapi.dingtalk.com/robot/send?access_token=t0k" << "https://oapi.dingtalk.com:443/***";
        QTest::newRow("wecom") << "https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k3y" << "https://qyapi.weixin.qq.com:443/***";
        QTest::newRow("feishu") << "https://open.feishu.cn/open-apis/bot/v2/hook/h00k" << "https://open.feishu.cn:443/***";
    }
    void shownMasked()
    {
        QFETCH(QString, url);
        QFETCH(QString, shown);
        QCOMPARE(shownUrl(QUrl(url)), shown);
        const QString quoted = maskedIn("Error transferring " + url + " - server replied: Not Found", QUrl(url));
        QCOMPARE(quoted, "Error transferring " + shown + " - server replied: Not Found");
    }

    // "[KIND] URL [secret=SECRET]"; what is wrong is said without the text.
    void parsed_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kind"); // or the refusal
        QTest::newRow("json by default") << "https://h.example/x" << "json";
        QTest::newRow("dingtalk, signed") << "dingtalk https://oapi.dingtalk.com/robot/send?access_token=t secret=SECabc" << "dingtalk";
        QTest::newRow("wecom") << "wecom https://qyapi.weixin.qq.com/cgi-bin/webhook/send?key=k" << "wecom";
        QTest::newRow("feishu, signed") << "feishu https://open.feishu.cn/open-apis/bot/v2/hook/h secret=s" << "feishu";
        QTest::newRow("wecom takes no secret") << "wecom https://q.example/send?key=k secret=s" << "only a dingtalk or feishu";
        QTest::newRow("an unknown kind") << "slack https://h.example/x" << "KIND json, dingtalk, wecom or feishu";
        QTest::newRow("not http") << "ftp://h.example/x" << "takes an http:// or https:// address";
    }
    void parsed()
    {
        QFETCH(QString, text);
        QFETCH(QString, kind);
        const auto parsed = parseWebhook(text);
        if (const auto* t = std::get_if<WebhookTarget>(&parsed)) {
            QCOMPARE(webhookKindName(t->kind), kind);
            return;
        }
        const QString why = std::get<QString>(parsed);
        QVERIFY2(why.contains(kind), qPrintable(why));
        QVERIFY(!why.contains("h.example") && !why.contains("key=k"));
    }

    // A bot gets its own JSON: a text message in Chinese with the station, what, the
    // value, the limit and since when; JSON gets the event's own.
    void formsOfEachKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("path"); // to the message in the body
        QTest::newRow("dingtalk") << "dingtalk" << "text/content";
        QTest::newRow("wecom") << "wecom" << "text/content";
        QTest::newRow("feishu") << "feishu" << "content/text";
    }
    void formsOfEachKind()
    {
        QFETCH(QString, kind);
        QFETCH(QString, path);
        const StationEvent e{QDateTime(QDate(2026, 7, 1), QTime(13, 5, 9)).toMSecsSinceEpoch(), 3,
                             StationEvent::Kind::High, StationEvent::To::OffNormal, 61234.5, 50000};
        const QJsonObject body =
            QJsonDocument::fromJson(webhookBody(target(kind + " https://h.example/x"), e, "run-4", "{}")).object();
        QCOMPARE(body[kind == "feishu" ? "msg_type" : "msgtype"].toString(), QString("text"));
        const QString message = body[path.section(u'/', 0, 0)].toObject()[path.section(u'/', 1)].toString();
        for (const char* part : {"地址 3", "照度过高", "越限", "数值：61234.5 lx", "限值：50000 lx", "自：2026-07-01 13:05:09", "编号：run-4"})
            QVERIFY2(message.contains(QString::fromUtf8(part)), qPrintable(message));
        QCOMPARE(webhookBody(target("https://h.example/x"), e, "run-4", "{\"id\":\"run-4\"}"), QByteArray("{\"id\":\"run-4\"}"));
    }

    // A zone's event for a bot: the zone, the output, what happened, from and to, why.
    void aZonesEvent()
    {
        const ZoneEvent e{QDateTime(QDate(2026, 7, 1), QTime(18, 0, 2)).toMSecsSinceEpoch(), "bench-1",
                          ZoneOutput::Lamps, ZoneEvent::Kind::HeldBack, false, true, "restrike lockout until 18:12:00"};
        const QString message = zoneEventMessage(e);
        for (const char* part : {"QH74T20 区域 bench-1：补光灯被保护保持，关 → 开", "原因：restrike lockout until 18:12:00",
                                 "时间：2026-07-01 18:00:02"})
            QVERIFY2(message.contains(QString::fromUtf8(part)), qPrintable(message));
        const ZoneEvent shade{0, "bench-1", ZoneOutput::Shade, ZoneEvent::Kind::Switched, std::nullopt, true, {}};
        QVERIFY2(zoneEventMessage(shade).startsWith(QString::fromUtf8("QH74T20 区域 bench-1：遮阳幕已切换，合上")),
                 qPrintable(zoneEventMessage(shade)));
    }

    // A bot says in a 200's body whether it took the message.
    void aBotsAnswer()
    {
        const WebhookTarget ding = target("dingtalk https://h.example/x");
        QVERIFY(!refusedIn(ding, R"({"errcode":0,"errmsg":"ok"})"));
        QCOMPARE(refusedIn(ding, R"({"errcode":310000,"errmsg":"sign not match"})").value_or(QString()),
                 QString("errcode 310000: sign not match"));
        QVERIFY(refusedIn(ding, "<html>"));
        QVERIFY(!refusedIn(target("feishu https://h.example/x"), R"({"code":0,"msg":"success"})"));
        QVERIFY(!refusedIn(target("https://h.example/x"), ""));
    }
};

QTEST_GUILESS_MAIN(TestWebhooks)
#include "tst_webhooks.moc"
