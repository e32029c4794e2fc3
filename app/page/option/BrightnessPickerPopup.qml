import QtQuick
import QtQuick.Controls
import Miravet

// The brightness picker of the settings row "暗色模式": the sheet "外观模式" with one row per
// mode (system, light, dark), the current one ticked, and "取消". A row answers with its mode's
// index; "取消" and the backdrop answer null.
SheetPopup {
    id: popup
    property int current: 0
    readonly property var labels: ["跟随系统设置", "亮色模式", "暗色模式"]

    contentItem: BriselSheetShell {
        objectName: "brightnessPicker"
        title: "外观模式"
        subtitle: "跟随系统时会随手机的深浅色自动切换"
        transform: Translate { y: popup.slide }

        Repeater {
            model: popup.labels
            delegate: BriselSheetRow {
                objectName: "brightnessRow" + index
                label: modelData
                selected: index === popup.current
                onTapped: popup.finish(index)
            }
        }
        Item { width: 1; height: 12 }
        BriselSheetCancel {
            objectName: "brightnessCancel"
            onTapped: popup.dismiss()
        }
        Item { width: 1; height: 12 }
    }
}
