import QtQuick
import Miravet

// The settings section "校园服务": the one row "紧急电话", which opens the campus emergency numbers.
OptionSection {
    objectName: "campusSettingsSection"
    header: "校园服务"

    OptionRow {
        objectName: "campusEmergencyRow"
        title: "紧急电话"
        subtitle: "校区报警 / 急诊 / 各单位电话（随包快照，离线可用）"
        onTapped: Navigator.push(Qt.resolvedUrl("CampusEmergencyScreen.qml"))
    }
}
