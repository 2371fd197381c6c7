// The trend: its store and thinning, and the window fed by the window's replies.

#include "support/simsession.h"
#include "fieldtools/trenddata.h"
#include "fieldtools/trendwindow.h"
#include "support/named.h"

#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QXYSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The stretches as "x..x" text, each point's time in seconds: "0-2 20-21".
QString shape(const QList<QList<QPointF>>& stretches)
{
    QStringList parts;
    for (const QList<QPointF>& s : stretches)
        parts << QStringLiteral("%1-%2").arg(s.first().x() / 1000).arg(s.last().x() / 1000);
    return parts.join(' ');
}

} // namespace

class TestTrend : public QObject {
    Q_OBJECT
private slots:
    void statsOfTheSpanShown()
    {
        TrendData data;
        for (int i = 0; i < 10; ++i)
            data.add(1, 1000 + i * 100, i, 1); // 1000 .. 1900 ms
        data.add(2, 1500, 99, 0);
        const auto all = data.stats(1, 0, 5000);
        QVERIFY(all);
        QCOMPARE(all->count, 10);
        QCOMPARE(all->min, 0.0);
        QCOMPARE(all->max, 9.0);
        QCOMPARE(all->mean, 4.5);
        const auto tail = data.stats(1, 1500, 1900); // ends included
        QCOMPARE(tail->count, 5);
        QCOMPARE(tail->min, 5.0);
        QVERIFY(!data.stats(1, 2000, 3000));
        QCOMPARE(data.stations(), QList<int>({1, 2}));
        QCOMPARE(data.decimals(1), 1);
        QCOMPARE(data.size(), 11);
    }

    // Many more points than pixels: each bucket keeps its lowest and highest point,
    // so a one-sample spike is still drawn; every value is still kept.
    void thinnedWithoutLosingPeaks()
    {
        TrendData data;
        for (int i = 0; i < 60000; ++i)
            data.add(1, i, i == 31234 ? 9999 : (i == 4321 ? -5 : 100 + i % 7), 0);
        QCOMPARE(data.size(), 60000);
        const QList<QList<QPointF>> drawn = data.stretches(1, 0, 59999, 500);
        QCOMPARE(drawn.size(), 1);
        QVERIFY2(drawn[0].size() <= 1000, qPrintable(QString::number(drawn[0].size())));
        QVERIFY(drawn[0].size() >= 500);
        bool spike = false, dip = false;
        double last = -1;
        for (const QPointF& p : drawn[0]) {
            spike |= p.y() == 9999;
            dip |= p.y() == -5;
            QVERIFY(p.x() >= last); // in time order
            last = p.x();
        }
        QVERIFY(spike && dip);
        // Few points are drawn as they are.
        QCOMPARE(data.stretches(1, 100, 109, 500).value(0).size(), 10);
    }

    // No line through readings that never happened: a pause in polling, or a
    // request that got no reply, breaks it.
    void brokenWhereReadingsAreMissing_data()
    {
        QTest::addColumn<QList<int>>("times");  // ms; -1: a reading due that did not come
        QTest::addColumn<QString>("stretches");
        QTest::newRow("steady") << QList<int>{0, 1000, 2000, 3000} << "0-3";
        QTest::newRow("a pause in polling") << QList<int>{0, 1000, 2000, 22000, 23000} << "0-2 22-23";
        QTest::newRow("a single read, polling later") << QList<int>{0, 20000, 20500, 21000} << "0-0 20-21";
        QTest::newRow("no reply") << QList<int>{0, 1000, -1, 3000, 4000} << "0-1 3-4";
        QTest::newRow("slow polling is no pause") << QList<int>{0, 60000, 120000} << "0-120";
        QTest::newRow("a short hiccup is no pause") << QList<int>{0, 50, 100, 700, 750} << "0-0.75";
    }

    void brokenWhereReadingsAreMissing()
    {
        QFETCH(QList<int>, times);
        QFETCH(QString, stretches);
        TrendData data;
        for (int t : times) {
            if (t < 0)
                data.breakLine(1);
            else
                data.add(1, t, 100, 0);
        }
        QCOMPARE(shape(data.stretches(1, 0, 200000, 500)), stretches);
    }

    void earlierTimeCountsAsTheLast()
    {
        TrendData data;
        data.add(1, 5000, 1, 0);
        data.add(1, 4000, 2, 0); // the clock was set back
        QCOMPARE(data.stats(1, 5000, 5000)->count, 2);
    }

    void windowFedByReplies()
    {
        QTemporaryDir dir;
        SimSession s;
        s.type(s.form().txtDataLength, "10");
        for (int i = 0; i < 3; ++i) {
            const QString before = s.form().lblErrCounter->text();
            s.click(s.form().comDoOnce);
            QTRY_VERIFY(s.form().lblErrCounter->text() != before);
        }
        // Every reply scaled by the decimal point it carries, the first one too.
        QCOMPARE(s.window->tools().trend().size(), 3);

        s.window->trendAction->trigger();
        TrendWindow* trend = s.window->tools().trendWindow();
        QVERIFY(trend && trend->isVisible());
        QVERIFY(!trend->isModal());
        QChartView* view = named<QChartView>(trend, "趋势图");
        auto points = [view] {
            qsizetype n = 0;
            for (QAbstractSeries* series : view->chart()->series())
                n += static_cast<QXYSeries*>(series)->count();
            return n;
        };
        QLabel* figures = named<QLabel>(trend, "trendFigures");
        QPushButton* pause = named<QPushButton>(trend, "trendPause");
        trend->refresh();
        QCOMPARE(points(), 3);
        // With the sensor's one decimal.
        QCOMPARE(figures->text(), QString("最小 123.4   最大 123.4   平均 123.4 lux（3 个点）"));

        pause->click();
        QCOMPARE(pause->text(), QString("继续"));
        s.click(s.form().comDoOnce);
        QTest::qWait(400); // more than a redraw's pace
        QCOMPARE(points(), 3);
        pause->click();
        QTRY_COMPARE(points(), 4);

        named<QComboBox>(trend, "时间跨度")->setCurrentIndex(0);
        QCOMPARE(points(), 4);

        const QString png = dir.filePath("trend.png");
        s.window->tools().chooseFile = [&](QWidget*, const QString&, const QString& suggested,
                                           const QString&) {
            return suggested.endsWith(".png") ? png : QString();
        };
        named<QPushButton>(trend, "保存PNG…")->click();
        const QImage saved(png);
        QVERIFY(!saved.isNull());
        QCOMPARE(saved.size(), view->grab().size());
        // It says what it shows: the station, the span and the date.
        const QString title = saved.text("Title");
        QVERIFY2(title.contains("地址 1") && title.contains("1 分钟") &&
                     title.contains(QDate::currentDate().toString("yyyy-MM-dd")),
                 qPrintable(title));
        QVERIFY(view->chart()->title().isEmpty()); // the window itself shows no title
    }

    // Readings whose decimal point is not known draw no point, and the window says why.
    void unscaledReadingsSaySo()
    {
        SimSession s;
        s.click(s.form().comDoOnce); // the illuminance alone, no point read yet
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("1234"));
        QCOMPARE(s.window->tools().trend().size(), 0);
        s.window->trendAction->trigger();
        TrendWindow* trend = s.window->tools().trendWindow();
        trend->refresh();
        QVERIFY2(named<QLabel>(trend, "trendFigures")->text().contains("小数点"),
                 qPrintable(named<QLabel>(trend, "trendFigures")->text()));
    }
};

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
