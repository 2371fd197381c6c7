#include "form/appicon.h"

#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

namespace {

// Drawn here rather than by Qt's SVG icon plugin, which a static build lacks and
// which names no natural size for an SVG file.
class SvgIconEngine : public QIconEngine {
public:
    explicit SvgIconEngine(const QByteArray& svg) : svg_(svg) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        QSvgRenderer(svg_).render(painter, rect);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(&painter, image.rect(), mode, state);
        painter.end();
        return QPixmap::fromImage(image);
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        return {QSvgRenderer(svg_).defaultSize()};
    }

    QIconEngine* clone() const override { return new SvgIconEngine(svg_); }

private:
    QByteArray svg_;
};

} // namespace

QIcon appIcon()
{
    QFile file(QStringLiteral(":/icons/qh74t20-tool.svg"));
    file.open(QIODevice::ReadOnly);
    return QIcon(new SvgIconEngine(file.readAll()));
}
