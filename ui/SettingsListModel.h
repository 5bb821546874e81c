#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace quillvane {

// A short list a settings card shows, each row its text and what a screen reader hears
// for removing it.
class SettingsListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the settings' view models")

public:
    enum Role { TitleRole = Qt::UserRole + 1, RemoveNameRole };
    struct Row {
        QString title;
        QString removeName;
        bool operator==(const Row&) const = default;
    };

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Resets the rows only when they changed, so a screen reader's place is kept.
    void setRows(QList<Row> rows);

private:
    QList<Row> m_rows;
};

} // namespace quillvane
