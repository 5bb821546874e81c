#include "ui/Symbol.h"

#include <QPainter>
#include <QPainterPath>

namespace quillvane {

namespace {

// Each symbol on an 18 × 18 grid, drawn as strokes.
QPainterPath symbolPath(const QString& name)
{
    QPainterPath path;
    if (name == QLatin1String("envelope")) {
        path.addRoundedRect(QRectF(2, 4, 14, 10), 1.5, 1.5);
        path.moveTo(2.5, 4.8);
        path.lineTo(9, 9.8);
        path.lineTo(15.5, 4.8);
    } else if (name == QLatin1String("bubbles")) {
        path.addRoundedRect(QRectF(1, 3, 11, 7.5), 1.5, 1.5);
        path.moveTo(4, 10.5);
        path.lineTo(3.5, 13);
        path.lineTo(6.5, 10.5);
        path.moveTo(13.5, 6.5);
        path.lineTo(16, 6.5);
        path.arcTo(QRectF(15, 6.5, 2, 2), 90, -90);
        path.lineTo(17, 12.5);
        path.lineTo(15, 12.5);
        path.lineTo(15, 15);
        path.lineTo(12, 12.5);
        path.lineTo(9, 12.5);
        path.lineTo(9, 10.5);
    } else if (name == QLatin1String("mic")) {
        path.addRoundedRect(QRectF(6.5, 1.5, 5, 9), 2.5, 2.5);
        path.moveTo(4, 8.5);
        path.arcTo(QRectF(4, 4, 10, 9.5), 180, 180);
        path.moveTo(9, 13.5);
        path.lineTo(9, 16.5);
    } else if (name == QLatin1String("xmark")) {
        path.moveTo(4, 4);
        path.lineTo(14, 14);
        path.moveTo(14, 4);
        path.lineTo(4, 14);
    } else if (name == QLatin1String("checkmark")) {
        path.addEllipse(QRectF(1.5, 1.5, 15, 15));
        path.moveTo(5.5, 9.2);
        path.lineTo(8, 11.7);
        path.lineTo(12.8, 6.5);
    } else if (name == QLatin1String("copy")) {
        path.addRoundedRect(QRectF(5.5, 5.5, 10, 11), 1.5, 1.5);
        path.moveTo(3, 12.5);
        path.lineTo(2.5, 12.5);
        path.lineTo(2.5, 2.5);
        path.lineTo(11.5, 2.5);
        path.lineTo(11.5, 3);
    } else if (name == QLatin1String("trash")) {
        path.moveTo(2.5, 4.5);
        path.lineTo(15.5, 4.5);
        path.moveTo(6.5, 4.5);
        path.lineTo(7, 2.5);
        path.lineTo(11, 2.5);
        path.lineTo(11.5, 4.5);
        path.moveTo(4, 4.5);
        path.lineTo(5, 16);
        path.lineTo(13, 16);
        path.lineTo(14, 4.5);
        path.moveTo(7.5, 7.5);
        path.lineTo(7.8, 13);
        path.moveTo(10.5, 7.5);
        path.lineTo(10.2, 13);
    } else if (name == QLatin1String("magnifyingglass")) {
        path.addEllipse(QRectF(2, 2, 10, 10));
        path.moveTo(10.6, 10.6);
        path.lineTo(16, 16);
    } else if (name == QLatin1String("exclamationmark.triangle")) {
        path.moveTo(9, 2);
        path.lineTo(16.5, 15.5);
        path.lineTo(1.5, 15.5);
        path.closeSubpath();
        path.moveTo(9, 6.5);
        path.lineTo(9, 10.5);
        path.moveTo(9, 13);
        path.lineTo(9, 13.2);
    } else if (name == QLatin1String("arrow.right")) {
        path.moveTo(3, 9);
        path.lineTo(15, 9);
        path.moveTo(10.5, 4.5);
        path.lineTo(15, 9);
        path.lineTo(10.5, 13.5);
    } else if (name == QLatin1String("mic.slash")) {
        path.addRoundedRect(QRectF(6.5, 1.5, 5, 9), 2.5, 2.5);
        path.moveTo(4, 8.5);
        path.arcTo(QRectF(4, 4, 10, 9.5), 180, 180);
        path.moveTo(9, 13.5);
        path.lineTo(9, 16.5);
        path.moveTo(2.5, 2.5);
        path.lineTo(15.5, 15.5);
    } else if (name == QLatin1String("exclamationmark.circle")) {
        path.addEllipse(QRectF(1.5, 1.5, 15, 15));
        path.moveTo(9, 5);
        path.lineTo(9, 10);
        path.moveTo(9, 12.8);
        path.lineTo(9, 13);
    } else if (name == QLatin1String("circle.dashed")) {
        // Eight dashes, each 30 degrees of the circle with a gap of 15.
        const QRectF circle(2, 2, 14, 14);
        for (int dash = 0; dash < 8; ++dash) {
            path.arcMoveTo(circle, dash * 45.0);
            path.arcTo(circle, dash * 45.0, 30.0);
        }
    } else if (name == QLatin1String("circle")) {
        path.addEllipse(QRectF(1.5, 1.5, 15, 15));
    } else if (name == QLatin1String("speaker.wave.2")) {
        path.moveTo(1.5, 7);
        path.lineTo(4.5, 7);
        path.lineTo(8.5, 3.5);
        path.lineTo(8.5, 14.5);
        path.lineTo(4.5, 11);
        path.lineTo(1.5, 11);
        path.closeSubpath();
        path.arcMoveTo(QRectF(7, 5.5, 7, 7), 50);
        path.arcTo(QRectF(7, 5.5, 7, 7), 50, -100);
        path.arcMoveTo(QRectF(5.5, 2.5, 11.5, 13), 55);
        path.arcTo(QRectF(5.5, 2.5, 11.5, 13), 55, -110);
    }
    return path;
}

} // namespace

Symbol::Symbol(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void Symbol::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    update();
}

void Symbol::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void Symbol::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal scale = std::min(width(), height()) / 18;
    painter->translate((width() - 18 * scale) / 2, (height() - 18 * scale) / 2);
    painter->scale(scale, scale);
    painter->setPen(QPen(m_color, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(symbolPath(m_name));
}

} // namespace quillvane
