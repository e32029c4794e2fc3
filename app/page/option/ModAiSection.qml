import QtQuick
import Miravet

// The settings section "智能": the one row "AI 智能助手", whose subtitle follows the AI settings
// (on with a key: "已启用 · " and the model). A tap loads the settings and opens the AI page.
OptionSection {
    objectName: "aiSettingsSection"
    header: "智能"

    OptionRow {
        id: row
        objectName: "aiSettingsRow"
        title: "AI 智能助手"
        subtitle: SettingsModSection.aiSubtitle
        onTapped: SettingsModSection.openAiSettings(row)
    }
}
