#pragma once

#include <QString>

namespace quillvane {

// Opens the desktop's page for a privacy setting, named by its anchor
// ("Privacy_Microphone", "Privacy_ScreenCapture").
class SystemSettingsOpener {
public:
    virtual ~SystemSettingsOpener() = default;
    // True when a page was opened.
    virtual bool openPrivacyPage(const QString& anchor) = 0;
};

} // namespace quillvane
