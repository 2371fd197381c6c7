// The reading log against the replies the window decodes, a write failure in the
// middle of a log included.

#include "sensor/reading.h"
#include "fieldtools/readinglog.h"
#include "support/simsession.h"
#include "fieldtools/statusfigures.h"
#include "form/look.h"
#include "support/named.h"

#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QTimer>
#include <QTreeView>
#include <QLabel>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>

namespace {

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

// Starts a log through the menu's path, the file chosen as a user would.
void startLog(SimSession& s, const QString& path)
{
    s.window->tools().chooseFile = [path](QWidget*, const QString&, const QString&,
                                          const QString&) { return path; };
    s.window->startLogAction->trigger();
}

void readOnce(SimSession& s)
{
    const QString before = s.form().lblErrCounter->text();
    s.click(s.form().comDoOnce);
    QTRY_VERIFY(s.form().lblErrCounter->text() != before);
}

// A file can grow to so many bytes, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, SIG_IGN); // the write fails instead
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved_); }

private:
    rlimit saved_{};
};

} // namespace

class TestReadingLog : public QObject {
    Q_OBJECT
private slots:
    void linesMatchTheReplies()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        SimSession s;
        startLog(s, path);
        QVERIFY(s.window->tools().log().isRunning());
        QVERIFY(!s.window->startLogAction->isEnabled());
        QVERIFY(s.window->stopLogAction->isEnabled());

        readOnce(s); // the illuminance alone, no decimal point known yet: no lux
        s.type(s.form().txtDataLength, "10");
        readOnce(s); // the point in the same reply scales it, though the box shows 1234
        QCOMPARE(s.form().txtValue[0]->text(), QString("1234"));
        s.type(s.form().txtDataLength, "1");
        readOnce(s); // the illuminance alone, scaled by the point read before
        s.type(s.form().txtStartID, "3"); // register 3 alone: no illuminance
        readOnce(s);
        s.window->stopLogAction->trigger();
        QVERIFY(!s.window->tools().log().isRunning());

        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], QString("time,station,start,illuminance_raw,output_current,"
                                   "range_coefficient,offset,unused,da_min,da_max,"
                                   "display_min,display_max,decimal_point,illuminance"));
        const QStringList first = lines[1].split(u',');
        const QDateTime time = QDateTime::fromString(first[0], Qt::ISODateWithMs);
        QVERIFY2(time.isValid() && first[0].contains(u'.'), qPrintable(first[0]));
        QVERIFY(qAbs(time.secsTo(QDateTime::currentDateTime())) < 30);
        QCOMPARE(first.mid(1, 3), QStringList({"1", "0", "1234"}));
        QCOMPARE(first.last(), QString()); // not the raw 1234
        QCOMPARE(lines[2].split(u',').mid(5), QStringList({"10000", "0", "20000", "813", "4065",
                                                           "0", "65535", "1", "123.4"}));
        QCOMPARE(lines[3].section(u',', -1), QString("123.4"));
        // Register 3 alone, under its name; no illuminance.
        const QStringList fourth = lines[4].split(u',');
        QCOMPARE(fourth[2], QString("3"));
        QCOMPARE(fourth.mid(3), QStringList({"", "", "", "0", "", "", "", "", "", "", ""}));
        QVERIFY(s.boxes->boxes.isEmpty());
    }

    // The decimal point changes between two readings of all ten registers: the row
    // that brings the new point is scaled by it, not by the old one.
    void newDecimalPointScalesItsOwnRow()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        SimSession s({"--lux", "1111", "--pace"});
        s.type(s.form().txtDataLength, "10");
        startLog(s, path);
        readOnce(s);
        s.form().txtValue[9]->setText("2");
        const QString received = s.form().lblErrCounter->text();
        s.form().cmdSet[7]->click(); // the decimal point, written as "设置" writes it
        QTRY_COMPARE(s.sim.reg(9), 2);
        // The window reads into one buffer: a read sent before the write's echo is in
        // would take the echo as the start of its reply.
        QTRY_VERIFY(s.form().lblErrCounter->text() != received);
        readOnce(s);
        s.window->stopLogAction->trigger();
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[1].section(u',', -2), QString("1,111.1"));
        QCOMPARE(lines[2].section(u',', -2), QString("2,11.11"));
    }

    void statusBarShowsTheLog()
    {
        QTemporaryDir dir;
        SimSession s;
        startLog(s, dir.filePath("site-7.csv"));
        readOnce(s);
        readOnce(s);
        StatusFigures* bar = s.window->tools().figures();
        bar->redraw();
        QCOMPARE(named<QLabel>(bar, "logStatus")->text(), QString("记录中：site-7.csv（2 行）"));
        s.window->stopLogAction->trigger();
        bar->redraw();
        QCOMPARE(named<QLabel>(bar, "logStatus")->text(), QString("未记录"));
    }

    void writeFailureInTheMiddle()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("full.csv");
        SimSession s;
        {
            FileSizeLimit limit(csvHeader().size() + 200); // the header and a few lines
            startLog(s, path);
            for (int i = 0; i < 6 && s.window->tools().log().isRunning(); ++i)
                readOnce(s);
        }
        QVERIFY(!s.window->tools().log().isRunning());
        QTRY_COMPARE(s.boxes->boxes.size(), 1);
        // With the system's own reason, not "未知错误".
        QCOMPARE(s.boxes->texts().first(), QString("无法写入记录文件：File too large\n记录已停止。"));
        const QStringList lines = fileLines(path);
        QVERIFY(lines.size() >= 2); // the lines written before stay, and whole
        for (const QString& line : lines.mid(1))
            QCOMPARE(line.count(u','), 13);
        QVERIFY(s.window->startLogAction->isEnabled());

        // The window goes on reading; nothing more is said about the log.
        s.form().txtValue[0]->setText("-");
        readOnce(s);
        QTRY_COMPARE(s.form().txtValue[0]->text(), QString("1234"));
        QTest::qWait(100);
        QCOMPARE(s.boxes->boxes.size(), 1);
    }

    void unwritableFileIsRefused()
    {
        SimSession s;
        startLog(s, "/nonexistent-folder/log.csv");
        QVERIFY(!s.window->tools().log().isRunning());
        QCOMPARE(s.boxes->boxes.size(), 1);
        QVERIFY(s.boxes->texts().first().startsWith("无法创建记录文件"));
    }

    // The file dialog of "开始记录…" speaks Chinese, Qt's own texts included, and its
    // columns are wide enough to be read.
    void fileDialogInChinese()
    {
        QVERIFY(installChineseTranslations());
        SimSession s;
        QString title;
        QStringList columns;
        bool readable = false;
        QTimer::singleShot(200, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            title = dialog->windowTitle();
            auto* files = dialog->findChild<QTreeView*>("treeView");
            const QHeaderView* header = files->header();
            readable = true;
            for (int i = 0; i < header->count(); ++i) {
                const QString name = header->model()->headerData(i, Qt::Horizontal).toString();
                columns << name;
                readable &= header->sectionSize(i) >= header->fontMetrics().horizontalAdvance(name);
            }
            dialog->reject();
        });
        s.window->startLogAction->trigger();
        QCOMPARE(title, QString("开始记录"));
        QCOMPARE(columns, QStringList({"名称", "体积", "类型", "修改日期"})); // Qt's own words
        QVERIFY(readable);
        QVERIFY(!s.window->tools().log().isRunning());
    }

    void defaultFileInTheDocuments()
    {
        const QString path = defaultLogPath(QDateTime(QDate(2026, 12, 13), QTime(17, 5, 9)));
        QVERIFY(path.endsWith("/qh74t20-20261213-170509.csv"));
        const QString documents =
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(path.startsWith(documents.isEmpty() ? QDir::homePath() : documents));
    }
};

QTEST_MAIN(TestReadingLog)
#include "tst_readinglog.moc"
