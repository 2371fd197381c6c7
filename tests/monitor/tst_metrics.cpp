// The watch's metrics, from its library: only what the sensors said, as promtool reads it.

#include "monitor/metrics.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

// The sample of a series, or "none".
QString sample(const QByteArray& text, const QString& series)
{
    const QRegularExpression line("^" + QRegularExpression::escape(series) + " (\\S+)$",
                                  QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(QString::fromUtf8(text));
    return m.hasMatch() ? m.captured(1).toLower() : QStringLiteral("none");
}

Reading readingOf(int station, QList<quint16> registers, std::optional<Lux> lux)
{
    return {QDateTime::currentDateTime(), quint8(station), 0, std::move(registers), lux};
}

} // namespace

class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    void onlyWhatWasRead()
    {
        Metrics m("/dev/ttyUSB0");
        StationFigures never;
        never.requests = 2;
        never.noReply = 2;
        never.missedInRow = 2;
        m.figures(5, never);
        QByteArray text = m.exposition();
        const QString s5 = "{port=\"/dev/ttyUSB0\",station=\"5\"}";
        QCOMPARE(sample(text, "qh74t20_up" + s5), QString("0"));
        QCOMPARE(sample(text, "qh74t20_illuminance_lux" + s5), QString("none"));
        QCOMPARE(sample(text, "qh74t20_no_replies_total" + s5), QString("2"));

        const QString s1 = "{port=\"/dev/ttyUSB0\",station=\"1\"}";
        m.reading(readingOf(1, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Lux{1234, 1}), 40);
        StationFigures answering;
        answering.requests = 1;
        answering.replies = 1;
        answering.everAnswered = true;
        m.figures(1, answering);
        text = m.exposition();
        QCOMPARE(sample(text, "qh74t20_illuminance_lux" + s1), QString("123.4"));
        QCOMPARE(sample(text, "qh74t20_up" + s1), QString("1"));
        QCOMPARE(sample(text, "qh74t20_register{port=\"/dev/ttyUSB0\",register=\"decimal_point\",station=\"1\"}"), QString("1"));
        // A decimal point the sensor does not have: not a number.
        m.reading(readingOf(1, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 9}, std::nullopt), 40);
        QCOMPARE(sample(m.exposition(), "qh74t20_illuminance_lux" + s1), QString("nan"));
        // Away: its last value no longer stands.
        m.reading(readingOf(1, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Lux{1234, 1}), 40);
        answering.missedInRow = StationFigures::MissedBeforeAway;
        m.figures(1, answering);
        text = m.exposition();
        QCOMPARE(sample(text, "qh74t20_illuminance_lux" + s1), QString("nan"));
        QCOMPARE(sample(text, "qh74t20_up" + s1), QString("0"));
        // Counters only grow, and a station taken out of the watch goes.
        answering.requests = 5;
        m.figures(1, answering);
        QCOMPARE(sample(m.exposition(), "qh74t20_requests_total" + s1), QString("5"));
        m.forget(1);
        QVERIFY(!m.exposition().contains("station=\"1\""));

        QProcess promtool;
        promtool.start("promtool", {"check", "metrics"});
        promtool.write(m.exposition());
        promtool.closeWriteChannel();
        QVERIFY(promtool.waitForFinished(10000));
        QVERIFY2(promtool.exitCode() == 0, promtool.readAllStandardError().constData());
    }
};

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
