#pragma once

#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// An application's icon from the desktop's icon theme, its corners rounded by
// cornerRadius. Draws nothing for a name the theme lacks.
class ThemeIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(qreal cornerRadius READ cornerRadius WRITE setCornerRadius NOTIFY cornerRadiusChanged)

public:
    explicit ThemeIcon(QQuickItem* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    qreal cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(qreal radius);
    void paint(QPainter* painter) override;

signals:
    void nameChanged();
    void cornerRadiusChanged();

private:
    QString m_name;
    qreal m_cornerRadius = 0;
};

} // namespace quillvane
