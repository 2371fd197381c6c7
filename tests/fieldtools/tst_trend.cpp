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
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestTrend : public QObject {
    Q_OBJECT
private slots:
    void statsOfTheSpanShown()
    {
        TrendData data;
        for (int i = 0; i < 10; ++i)
            data.add(1000 + i * 100, i); // 1000 .. 1900 ms
        const auto all = data.stats(0, 5000);
        QVERIFY(all);
        QCOMPARE(all->count, 10);
        QCOMPARE(all->min, 0.0);
        QCOMPARE(all->max, 9.0);
        QCOMPARE(all->mean, 4.5);
        const auto tail = data.stats(1500, 1900); // ends included
        QCOMPARE(tail->count, 5);
        QCOMPARE(tail->min, 5.0);
        QVERIFY(!data.stats(2000, 3000));
    }

    // Many more points than pixels: each bucket keeps its lowest and highest point,
    // so a one-sample spike is still drawn; every value is still kept.
    void thinnedWithoutLosingPeaks()
    {
        TrendData data;
        for (int i = 0; i < 60000; ++i)
            data.add(i, i == 31234 ? 9999 : (i == 4321 ? -5 : 100 + i % 7));
        QCOMPARE(data.size(), 60000);
        const QList<QPointF> drawn = data.decimated(0, 59999, 500);
        QVERIFY2(drawn.size() <= 1000, qPrintable(QString::number(drawn.size())));
        QVERIFY(drawn.size() >= 500);
        bool spike = false, dip = false;
        double last = -1;
        for (const QPointF& p : drawn) {
            spike |= p.y() == 9999;
            dip |= p.y() == -5;
            QVERIFY(p.x() >= last); // in time order
            last = p.x();
        }
        QVERIFY(spike && dip);
        // Few points are drawn as they are.
        QCOMPARE(data.decimated(100, 109, 500).size(), 10);
    }

    void earlierTimeCountsAsTheLast()
    {
        TrendData data;
        data.add(5000, 1);
        data.add(4000, 2); // the clock was set back
        QCOMPARE(data.stats(5000, 5000)->count, 2);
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
        // The first reply was shown unscaled (1234), the later ones scaled (123.4).
        QCOMPARE(s.window->tools().trend().size(), 3);

        s.window->trendAction->trigger();
        TrendWindow* trend = s.window->tools().trendWindow();
        QVERIFY(trend && trend->isVisible());
        QVERIFY(!trend->isModal());
        QChartView* view = named<QChartView>(trend, "趋势图");
        auto* series = static_cast<QLineSeries*>(view->chart()->series().first());
        QLabel* figures = named<QLabel>(trend, "trendFigures");
        QPushButton* pause = named<QPushButton>(trend, "trendPause");
        trend->refresh();
        QCOMPARE(series->count(), 3);
        QCOMPARE(figures->text(), QString("最小 123.4   最大 1234   平均 493.6 lux（3 个点）"));

        pause->click();
        QCOMPARE(pause->text(), QString("继续"));
        s.click(s.form().comDoOnce);
        QTest::qWait(400); // more than a redraw's pace
        QCOMPARE(series->count(), 3);
        pause->click();
        QTRY_COMPARE(series->count(), 4);

        named<QComboBox>(trend, "时间跨度")->setCurrentIndex(0);
        QCOMPARE(series->count(), 4);

        const QString png = dir.filePath("trend.png");
        s.window->tools().chooseFile = [&](QWidget*, const QString&, const QString& suggested,
                                           const QString&) {
            return suggested.endsWith(".png") ? png : QString();
        };
        named<QPushButton>(trend, "保存PNG…")->click();
        const QImage saved(png);
        QVERIFY(!saved.isNull());
        QCOMPARE(saved.size(), view->grab().size());
    }
};

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
