#include "ui/SearchFolding.h"

namespace quillvane {

QString foldedForSearch(QStringView text)
{
    const QString decomposed = text.toString().normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (QChar character : decomposed) {
        // Surrogate halves are Other_Surrogate, never marks, so pairs stay together.
        if (character.category() == QChar::Mark_NonSpacing)
            continue;
        folded.append(character);
    }
    return folded.toCaseFolded();
}

} // namespace quillvane
