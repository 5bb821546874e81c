#include "ui/BrandMark.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>

namespace quillvane {

QPainterPath brandMarkPath(const QRectF& rect)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal unit = std::min(rect.width(), rect.height()) / 18;
    const qreal left = rect.center().x() - 9 * unit;
    const qreal width = 1.7 * unit;
    const qreal radius = 0.85 * unit;
    constexpr std::array<std::pair<qreal, qreal>, 5> bars {{{3, 5}, {6, 8}, {9, 12}, {12, 8}, {15, 5}}};
    for (const auto& [centre, height] : bars) {
        const QRectF bar(left + centre * unit - width / 2, rect.center().y() - height * unit / 2, width, height * unit);
        path.addRoundedRect(bar, radius, radius);
    }
    return path;
}

QIcon brandMarkIcon(int size, const QColor& color)
{
    QIcon icon;
    for (const int scale : {1, 2, 3}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(brandMarkPath(QRectF(pixmap.rect())), color);
        painter.end();
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

BrandMark::BrandMark(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void BrandMark::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void BrandMark::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(brandMarkPath(QRectF(0, 0, width(), height())), m_color);
}

} // namespace quillvane
