// How the window looks: one grey background, and lamps and icon drawn for the
// screen's pixel ratio (the test runs at scale 1, 1.5 and 2).

#include "form/appicon.h"
#include "form/lamp.h"
#include "form/look.h"
#include "support/windowfixture.h"

#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QTest>

namespace {

// Largest difference of one colour channel between two images of the same size.
int largestDifference(const QImage& a, const QImage& b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            largest = std::max({largest, std::abs(p.red() - q.red()),
                                std::abs(p.green() - q.green()), std::abs(p.blue() - q.blue())});
        }
    return largest;
}

} // namespace

class TestLook : public QObject {
    Q_OBJECT
    std::unique_ptr<WindowFixture> f;

private slots:
    void init()
    {
        f = std::make_unique<WindowFixture>();
        f->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
    }
    void cleanup() { f.reset(); }

    // Wherever no control covers a frame, the lamp box or a counter, the window's grey shows.
    void oneBackground()
    {
        Form& form = f->form();
        QList<QWidget*> areas = {form.Frame10, form.Frame12, form.Frame5, form.Frame3,
                                 form.Picture2, form.lblCounter, form.lblErrCounter};
        for (QWidget* area : areas) {
            const QImage image = area->grab().toImage();
            const qreal dpr = image.devicePixelRatio();
            // Below a frame's caption and inside its etched lines.
            const int top = qobject_cast<QGroupBox*>(area) ? area->fontMetrics().height() + 2 : 0;
            const int inset = qobject_cast<QGroupBox*>(area) ? 3 : 0;
            int sampled = 0;
            for (int y = top; y < area->height() - inset; y += 3)
                for (int x = inset; x < area->width() - inset; x += 3) {
                    bool covered = false;
                    for (QWidget* child : area->findChildren<QWidget*>())
                        covered |= child->isVisible() && child->geometry().adjusted(-1, -1, 1, 1).contains(x, y);
                    if (qobject_cast<QLabel*>(area)) // a counter: away from its centred digits
                        covered = x > area->width() / 3 && x < 2 * area->width() / 3;
                    if (covered)
                        continue;
                    ++sampled;
                    const QColor seen = image.pixelColor(QPoint(x, y) * dpr);
                    if (seen != FormGrey)
                        QFAIL(qPrintable(QStringLiteral("%1 at %2,%3 is %4")
                                             .arg(area->objectName())
                                             .arg(x)
                                             .arg(y)
                                             .arg(seen.name())));
                }
            QVERIFY2(sampled > 0, qPrintable(area->objectName()));
        }
    }

    // Each lamp as the screen shows it is the lamp drawn at the screen's resolution,
    // not a small picture stretched.
    void lampsSharp()
    {
        Form& form = f->form();
        const qreal dpr = f->window->devicePixelRatio();
        QCOMPARE(dpr, qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
        for (LampImage* lamp : {form.imgConnected, form.ImgYellow, form.imgNotConnected}) {
            lamp->raise();
            const QImage seen = lamp->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(seen.size(), (QSizeF(lamp->size()) * dpr).toSize());

            QImage drawn(seen.size(), QImage::Format_RGB32);
            drawn.setDevicePixelRatio(dpr);
            drawn.fill(FormGrey);
            QPainter painter(&drawn);
            paintLamp(painter, QRectF(QPointF(), QSizeF(lamp->size())), lamp->colour());
            painter.end();
            QVERIFY2(largestDifference(seen, drawn) <= 2, qPrintable(lamp->objectName()));
        }
    }

    void iconSharp()
    {
        const qreal dpr = f->window->devicePixelRatio();
        const QPixmap icon = appIcon().pixmap(QSize(32, 32), dpr);
        QCOMPARE(icon.size(), (QSizeF(32, 32) * dpr).toSize());
        QCOMPARE(appIcon().availableSizes(), QList<QSize>{QSize(32, 32)});
    }
};

QTEST_MAIN(TestLook)
#include "tst_look.moc"
