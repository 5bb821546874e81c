#include "ui/ThemeIcon.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

namespace quillvane {

ThemeIcon::ThemeIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void ThemeIcon::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
    update();
}

void ThemeIcon::setCornerRadius(qreal radius)
{
    if (qFuzzyCompare(m_cornerRadius, radius))
        return;
    m_cornerRadius = radius;
    emit cornerRadiusChanged();
    update();
}

void ThemeIcon::paint(QPainter* painter)
{
    if (m_name.isEmpty())
        return;
    const QIcon icon = QIcon::fromTheme(m_name);
    if (icon.isNull())
        return;
    const QRectF bounds = boundingRect();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(bounds, m_cornerRadius, m_cornerRadius);
    painter->setClipPath(clip);
    // The theme's pixels for the item's size at the window's scale, so a scaled screen
    // gets a sharp icon rather than an enlarged small one.
    const qreal scale = window() ? window()->effectiveDevicePixelRatio() : 1;
    const QPixmap pixmap = icon.pixmap(bounds.size().toSize(), scale);
    painter->drawPixmap(bounds, pixmap, QRectF(pixmap.rect()));
}

} // namespace quillvane
