#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// The few line symbols the screens use, drawn so that no icon theme or image plugin
// is needed: "envelope", "bubbles", "mic", "xmark", "checkmark", "copy", "trash",
// "magnifyingglass", "exclamationmark.triangle", "arrow.right", "circle", "speaker.wave.2",
// "mic.slash", "exclamationmark.circle", "circle.dashed".
class Symbol : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit Symbol(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color = QColor(0x5C, 0x69, 0x61);
};

} // namespace quillvane
