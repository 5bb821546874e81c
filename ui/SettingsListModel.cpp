#include "ui/SettingsListModel.h"

namespace quillvane {

int SettingsListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant SettingsListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case TitleRole:
        return row.title;
    case RemoveNameRole:
        return row.removeName;
    default:
        return {};
    }
}

QHash<int, QByteArray> SettingsListModel::roleNames() const
{
    return {{TitleRole, "title"}, {RemoveNameRole, "removeName"}};
}

void SettingsListModel::setRows(QList<Row> rows)
{
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

} // namespace quillvane
