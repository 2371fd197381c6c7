// The link's figures in the status bar, measured from the window's own reads
// while the simulated sensor misbehaves in scripted ways.

#include "support/simsession.h"
#include "fieldtools/statusfigures.h"
#include "support/named.h"
#include "form/pickcombobox.h"

#include <QAction>

#include <QLabel>
#include <QTest>

namespace {

const LinkFigures& figures(SimSession& s)
{
    return s.window->tools().health().figures();
}

// Each read is settled once the next one goes out or the deadline has passed.
void readTimes(SimSession& s, int reads)
{
    for (int i = 0; i < reads; ++i) {
        s.click(s.form().comDoOnce);
        QTest::qWait(120);
    }
    QTest::qWait(LinkHealth::NoReplyAfterMs + 200);
}

} // namespace

class TestLinkHealth : public QObject {
    Q_OBJECT
private slots:
    void eachReadEndsOnce_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("counted"); // the figure every read lands in
        QTest::newRow("clean") << "none" << "decoded";
        QTest::newRow("bad crc") << "badcrc" << "badCrc";
        QTest::newRow("garbage before the reply") << "garbage" << "foreign";
        QTest::newRow("reply cut short") << "short" << "tooShort";
        QTest::newRow("exception, shorter than a reply") << "exception" << "exception";
        QTest::newRow("silence") << "silent" << "noReply";
    }

    void eachReadEndsOnce()
    {
        QFETCH(QString, fault);
        QFETCH(QString, counted);
        SimSession s;
        s.sim.command("fault " + fault);
        readTimes(s, 3);
        const LinkFigures& f = figures(s);
        const QMap<QString, qint64> all = {{"decoded", f.replies},
                                           {"badCrc", f.badCrc},
                                           {"foreign", f.foreign},
                                           {"tooShort", f.tooShort},
                                           {"exception", f.exception},
                                           {"noReply", f.noReply}};
        QCOMPARE(f.sent, 3);
        for (auto it = all.begin(); it != all.end(); ++it)
            QCOMPARE(it.value(), it.key() == counted ? 3 : 0);
        QCOMPARE(s.sim.query("stats", "stats").value(2), QString("3"));
        QCOMPARE(f.lastMs.has_value(), counted == "decoded");
        if (f.lastMs) {
            QVERIFY(*f.lastMs > 0 && *f.lastMs < 200);
            QVERIFY(*f.p95Ms >= *f.meanMs - 0.1);
        }
    }

    // The figures count from the port's opening: "循环" leaves them, refused or not;
    // "清零" and another port clear them.
    void clearedOnlyWhenAsked()
    {
        SimSession s;
        readTimes(s, 2);
        QCOMPARE(figures(s).replies, 2);
        s.resetCounters();
        s.type(s.form().txtTimerSet, "10"); // refused: nothing is sent
        s.click(s.form().cmdOneM);
        QCOMPARE(s.boxes->boxes.size(), 1);
        QCOMPARE(figures(s).sent, 2);
        QCOMPARE(figures(s).replies, 2);

        StatusFigures* bar = s.window->tools().figures();
        QAction* clear = bar->findChild<QAction*>("linkClear");
        QVERIFY(clear && bar->actions().contains(clear));
        QCOMPARE(clear->text(), QString("清零"));
        clear->trigger();
        QCOMPARE(figures(s).sent, 0);
        QVERIFY(!figures(s).meanMs);

        readTimes(s, 1);
        QCOMPARE(figures(s).sent, 1);
        s.click(s.form().cmdCom); // the same port again: the figures go on
        QCOMPARE(figures(s).sent, 1);
        SimProcess other;
        qputenv("QH74T20_PORTS", "COM1=" + s.sim.link().toLocal8Bit() + ",COM2=" + other.link().toLocal8Bit());
        s.form().Combo1->setCurrentIndex(1);
        emit s.form().Combo1->picked(1);
        QVERIFY(s.window->comm().PortOpen());
        QCOMPARE(figures(s).sent, 0);
    }

    // Polls closer than an exchange takes (2400 baud, ten registers: 137 ms on the
    // line, a request every 50 ms): each reply is matched to the request it answers,
    // so no reply is a fast answer to a newer request, and a reply that comes after
    // a newer request went out is counted late.
    void overlappingPollsMatchedInOrder()
    {
        SimSession s({"--lux", "1234", "--pace", "--turnaround", "0"});
        s.form().Combo2->setCurrentIndex(0);
        emit s.form().Combo2->picked(0);
        QCOMPARE(s.window->comm().Settings().baud, 2400);
        s.type(s.form().txtDataLength, "10");
        s.type(s.form().txtTimerSet, "50");
        s.click(s.form().cmdOneM);
        QTest::qWait(3000);
        s.click(s.form().cmdStopOnce);
        QTest::qWait(LinkHealth::NoReplyAfterMs + 300);
        const LinkFigures& f = figures(s);
        const double exchangeMs = (8 + 25) * 10 * 1000.0 / 2400;
        QVERIFY2(f.replies > 0, qPrintable(QString::number(f.replies)));
        QVERIFY2(*f.meanMs >= exchangeMs * 0.8, qPrintable(QString::number(*f.meanMs)));
        QVERIFY(f.late > 0);
        QCOMPARE(f.replies + f.rejected() + f.noReply, f.sent);
        QCOMPARE(f.sent, s.sim.query("stats", "stats").value(2).toInt());
    }

    // Polling with faults in a fifth of the replies: every request the sensor saw is
    // counted once, and the status bar shows the same figures.
    void statusBarMatchesTheLine()
    {
        SimSession s({"--lux", "1234", "--pace", "--random", "20"});
        s.type(s.form().txtTimerSet, "100");
        s.click(s.form().cmdOneM);
        QTest::qWait(3000);
        s.click(s.form().cmdStopOnce);
        QTest::qWait(LinkHealth::NoReplyAfterMs + 200);
        const LinkFigures& f = figures(s);
        const int requests = s.sim.query("stats", "stats").value(2).toInt();
        QCOMPARE(f.sent, requests);
        QCOMPARE(f.replies + f.rejected() + f.noReply, f.sent);
        QVERIFY(f.replies > 0 && f.replies < f.sent);

        StatusFigures* bar = s.window->tools().figures();
        bar->redraw();
        QCOMPARE(named<QLabel>(bar, "linkSent")->text(), QStringLiteral("发送 %1").arg(f.sent));
        QCOMPARE(named<QLabel>(bar, "linkDecoded")->text(), QStringLiteral("解码 %1").arg(f.replies));
        QCOMPARE(named<QLabel>(bar, "linkRejected")->text(), QStringLiteral("拒收 %1").arg(f.rejected()));
        QCOMPARE(named<QLabel>(bar, "linkNoReply")->text(), QStringLiteral("无应答 %1").arg(f.noReply));
        for (const char* figure : {"linkSent", "linkDecoded", "linkRejected", "linkNoReply", "linkResponseTime"})
            QVERIFY(!named<QLabel>(bar, figure)->toolTip().isEmpty());
        // The window's own counters are untouched by all this.
        QVERIFY(s.form().lblCounter->text().toInt() >= requests);
    }
};

QTEST_MAIN(TestLinkHealth)
#include "tst_linkhealth.moc"
