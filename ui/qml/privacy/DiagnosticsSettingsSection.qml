pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillvane

// The two opt-in choices, each with what it sends. The switches show the stored choice
// and ask the diagnostics to change it, so one that cannot be turned on springs back.
ColumnLayout {
    id: root

    spacing: 10

    PrivacyDiagnosticsViewModel {
        id: privacy
        diagnostics: AppServices.diagnostics
    }

    SettingsCard {
        Layout.fillWidth: true
        title: Texts.text("diagnostics.section")

        SettingsRow {
            title: Texts.text("diagnostics.usage_title")
            description: Texts.text("diagnostics.usage_detail")
            QuillvaneSwitch {
                text: Texts.text("diagnostics.usage_title")
                stateText: Texts.text(isOn ? "diagnostics.switch_on" : "diagnostics.switch_off")
                isOn: privacy.usageStatisticsEnabled
                enabled: privacy.canSwitchUsageStatistics
                disabledReason: privacy.usageStatisticsDisabledReason
                onToggleRequested: on => privacy.requestUsageStatistics(on)
            }
        }
        DisclosureGroup {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            title: Texts.text("diagnostics.whats_sent")
            details: Texts.text("diagnostics.usage_fields") + "\n\n" + Texts.text("diagnostics.usage_retention")
        }
        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Colors.hairline
        }
        SettingsRow {
            title: Texts.text("diagnostics.crash_title")
            description: Texts.text("diagnostics.crash_detail")
            QuillvaneSwitch {
                text: Texts.text("diagnostics.crash_title")
                stateText: Texts.text(isOn ? "diagnostics.switch_on" : "diagnostics.switch_off")
                isOn: privacy.crashReportsEnabled
                enabled: privacy.canSwitchCrashReports
                disabledReason: privacy.crashReportsDisabledReason
                onToggleRequested: on => privacy.requestCrashReports(on)
            }
        }
        DisclosureGroup {
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            title: Texts.text("diagnostics.whats_sent")
            details: Texts.text("diagnostics.crash_fields")
        }
    }
    Label {
        Layout.fillWidth: true
        text: privacy.note
        textFormat: Text.PlainText
        wrapMode: Text.WordWrap
        font.pixelSize: 12
        color: Colors.secondaryInk
    }
}
