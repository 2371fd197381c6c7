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

// A station as the board keeps it after a reading.
MetricsFacts::Station seen(const StationFigures& f, const Reading& r)
{
    MetricsFacts::Station s;
    s.figures = &f;
    s.last = r;
    for (qsizetype j = 0; j < r.registers.size(); ++j)
        s.registers[size_t(r.start + j)] = r.registers[j];
    return s;
}

void promtoolAccepts(const QByteArray& text)
{
    QProcess promtool;
    promtool.start("promtool", {"check", "metrics"});
    promtool.write(text);
    promtool.closeWriteChannel();
    QVERIFY(promtool.waitForFinished(10000));
    QVERIFY2(promtool.exitCode() == 0, promtool.readAllStandardError().constData());
}

} // namespace

class TestMetrics : public QObject {
    Q_OBJECT
private slots:
    void onlyWhatWasRead()
    {
        MetricsFacts facts;
        facts.port = "/dev/ttyUSB0";
        facts.lineUp = true;
        StationFigures never;
        never.requests = 2;
        never.noReply = 2;
        never.missedInRow = 2;
        facts.stations[5].figures = &never;
        QByteArray text = metricsText(facts);
        const QString s5 = "{port=\"/dev/ttyUSB0\",station=\"5\"}";
        QCOMPARE(sample(text, "qh74t20_up" + s5), QString("0"));
        QCOMPARE(sample(text, "qh74t20_illuminance_lux" + s5), QString("none"));
        QCOMPARE(sample(text, "qh74t20_no_replies_total" + s5), QString("2"));

        const QString s1 = "{port=\"/dev/ttyUSB0\",station=\"1\"}";
        StationFigures answering;
        answering.requests = 1;
        answering.replies = 1;
        answering.everAnswered = true;
        answering.times.add(40);
        facts.stations[1] = seen(answering, readingOf(1, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Lux{1234, 1}));
        text = metricsText(facts);
        QCOMPARE(sample(text, "qh74t20_illuminance_lux" + s1), QString("123.4"));
        QCOMPARE(sample(text, "qh74t20_up" + s1), QString("1"));
        QCOMPARE(sample(text, "qh74t20_register{port=\"/dev/ttyUSB0\",register=\"decimal_point\",station=\"1\"}"), QString("1"));
        QCOMPARE(sample(text, "qh74t20_response_seconds_bucket{port=\"/dev/ttyUSB0\",station=\"1\",le=\"0.05\"}"), QString("1"));
        QCOMPARE(sample(text, "qh74t20_response_seconds_bucket{port=\"/dev/ttyUSB0\",station=\"1\",le=\"0.02\"}"), QString("0"));
        // A decimal point the sensor does not have: not a number.
        facts.stations[1] = seen(answering, readingOf(1, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 9}, std::nullopt));
        QCOMPARE(sample(metricsText(facts), "qh74t20_illuminance_lux" + s1), QString("nan"));
        // Away: its last value no longer stands.
        facts.stations[1] = seen(answering, readingOf(1, {1234, 0, 0, 0, 0, 0, 0, 0, 0, 1}, Lux{1234, 1}));
        answering.missedInRow = StationFigures::MissedBeforeAway;
        text = metricsText(facts);
        QCOMPARE(sample(text, "qh74t20_illuminance_lux" + s1), QString("nan"));
        QCOMPARE(sample(text, "qh74t20_up" + s1), QString("0"));
        // A station taken out of the watch goes.
        facts.stations.erase(1);
        QVERIFY(!metricsText(facts).contains("station=\"1\""));
        promtoolAccepts(text);
    }

    // The line, its rate and what a Modbus TCP server answered, as they stand.
    void theBusAndWhatWasServed()
    {
        MetricsFacts facts;
        facts.port = "tcp://10.0.0.5:4001";
        facts.lineUp = false;
        facts.lineReopened = 3;
        facts.readingsPerSecond = 0;
        ResponseTimes waited;
        waited.add(12);
        waited.add(300);
        facts.served = std::vector<std::pair<const char*, qint64>>{{"reply", 7}, {"no_reply", 2}};
        facts.servedWait = &waited;
        const QByteArray text = metricsText(facts);
        const QString port = "port=\"tcp://10.0.0.5:4001\"";
        QCOMPARE(sample(text, "qh74t20_line_up{" + port + "}"), QString("0"));
        QCOMPARE(sample(text, "qh74t20_line_reopened_total{" + port + "}"), QString("3"));
        QCOMPARE(sample(text, "qh74t20_readings_per_second{" + port + "}"), QString("0"));
        QCOMPARE(sample(text, "qh74t20_served_requests_total{outcome=\"reply\"," + port + "}"), QString("7"));
        QCOMPARE(sample(text, "qh74t20_served_wait_seconds_count{" + port + "}"), QString("2"));
        QCOMPARE(sample(text, "qh74t20_served_wait_seconds_bucket{" + port + ",le=\"0.2\"}"), QString("1"));
        promtoolAccepts(text);
    }
};

QTEST_GUILESS_MAIN(TestMetrics)
#include "tst_metrics.moc"
