#include "ui/PresentedSheets.h"

namespace quillvane {

bool PresentedSheets::any() const
{
    for (const QPointer<QObject>& sheet : m_sheets) {
        if (sheet)
            return true;
    }
    return false;
}

void PresentedSheets::opened(QObject* sheet)
{
    if (!sheet || m_sheets.contains(sheet))
        return;
    const bool before = any();
    m_sheets.append(sheet);
    connect(sheet, &QObject::destroyed, this, &PresentedSheets::prune);
    if (!before)
        emit anyChanged();
}

void PresentedSheets::closed(QObject* sheet)
{
    const bool before = any();
    m_sheets.removeAll(sheet);
    if (before != any())
        emit anyChanged();
}

void PresentedSheets::prune()
{
    const bool before = !m_sheets.isEmpty();
    m_sheets.removeIf([](const QPointer<QObject>& sheet) { return sheet.isNull(); });
    if (before && !any())
        emit anyChanged();
}

} // namespace quillvane
