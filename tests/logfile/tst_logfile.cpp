// Logs written a whole line at a time: a file a day, added to when it is ours, kept
// when it is not.

#include "logfile/dailylog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString contentOf(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

} // namespace

class TestLogFile : public QObject {
    Q_OBJECT
private slots:
    void aFileADay()
    {
        QTemporaryDir dir;
        const QDate monday(2026, 12, 14);
        {
            DailyLog log(dir.path(), "time,value");
            QVERIFY(log.write(monday, "a,1"));
            QVERIFY(log.write(monday, "b,2"));
            QVERIFY(log.write(monday.addDays(1), "c,3")); // past midnight, a new file
            QCOMPARE(log.pathOf(monday), dir.filePath("qh74t20-20261214.csv"));
        }
        QCOMPARE(contentOf(dir.filePath("qh74t20-20261214.csv")), QString("time,value\na,1\nb,2\n"));
        QCOMPARE(contentOf(dir.filePath("qh74t20-20261215.csv")), QString("time,value\nc,3\n"));
        // Started again the same day, as a service is: added to, without a second header.
        DailyLog again(dir.path(), "time,value");
        QVERIFY(again.write(monday.addDays(1), "d,4"));
        QCOMPARE(contentOf(dir.filePath("qh74t20-20261215.csv")), QString("time,value\nc,3\nd,4\n"));
    }

    void anotherFileOfThatNameIsKept()
    {
        QTemporaryDir dir;
        QFile other(dir.filePath("qh74t20-20261214.csv"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("notes\n");
        other.close();
        DailyLog log(dir.path(), "time,value");
        QVERIFY(!log.write(QDate(2026, 12, 14), "a,1"));
        QVERIFY2(log.errorString().contains("is not a reading log of ours"), qPrintable(log.errorString()));
        QCOMPARE(contentOf(other.fileName()), QString("notes\n"));
    }

    void aFolderThatCannotBeWritten()
    {
        DailyLog log("/nonexistent-folder", "time,value");
        QVERIFY(!log.write(QDate(2026, 12, 14), "a,1"));
        QVERIFY(log.errorString().startsWith("/nonexistent-folder/qh74t20-20261214.csv: "));
    }
};

QTEST_APPLESS_MAIN(TestLogFile)
#include "tst_logfile.moc"
