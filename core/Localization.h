#pragma once

#include <QString>

namespace quillvane {

// The user-visible text behind a localisation key, from the English table
// (resources/localization/en.json). Keys ending in a format take their argument
// with QString::arg. An unknown key comes back as itself so nothing is blank,
// and a test makes sure no key in the code lacks a text.
QString localized(const char* key);
QString localized(const QString& key);
bool hasLocalizedText(const QString& key);

} // namespace quillvane
