#pragma once

#include <QString>
#include <QStringView>

namespace quillvane {

// Text as search compares it: compatibility-decomposed, combining marks dropped and
// case-folded, so "cafe" finds "Café" and "CAFÉ". Spaces and punctuation stay as
// they are: a search for a single space finds only texts with a space.
QString foldedForSearch(QStringView text);

} // namespace quillvane
