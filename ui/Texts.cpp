#include "ui/Texts.h"

#include "core/Localization.h"

namespace quillvane {

QString Texts::text(const QString& key) const
{
    return localized(key);
}

} // namespace quillvane
