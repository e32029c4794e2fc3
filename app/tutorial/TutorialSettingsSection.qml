import QtQuick
import Miravet

// The settings section "教程": the one row "使用教程", whose subtitle counts the tutorials left to
// read and follows every change of the progress; a tap opens the tutorial centre.
OptionSection {
    objectName: "tutorialSettingsSection"
    header: "教程"

    OptionRow {
        id: row
        objectName: "tutorialSettingsRow"
        title: "使用教程"
        subtitle: Tutorials.settingsSubtitle
        onTapped: Tutorials.openCenter(row)
    }
}
