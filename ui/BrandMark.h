#pragma once

#include <QColor>
#include <QIcon>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// The application's mark: five rounded bars, tallest in the middle, on an 18-unit
// grid of the rectangle's shorter side. Empty for an empty rectangle.
QPainterPath brandMarkPath(const QRectF& rect);
// The mark at a size in device-independent pixels, drawn sharp for the screens'
// scale factors.
QIcon brandMarkIcon(int size, const QColor& color);

// The mark on screen, in the colour given.
class BrandMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit BrandMark(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void colorChanged();

private:
    QColor m_color = QColor(0x1F, 0x5C, 0x45);
};

} // namespace quillvane
