import QtQuick
import QtQuick.Controls
import Miravet

// The page of the route "/ecardpaypage" until the campus-card payment page is built: says so,
// and goes back.
Rectangle {
    objectName: "ecardPayPage"
    color: SystemColors.pageBackground(false)

    Column {
        anchors.centerIn: parent
        spacing: 16

        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "校园卡付款码"
            color: SystemColors.label
            font.pixelSize: 22
            font.weight: Font.DemiBold
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "付款码页面即将上线"
            color: SystemColors.secondaryLabel
            font.pixelSize: 15
        }
        Button {
            anchors.horizontalCenter: parent.horizontalCenter
            text: "返回"
            onClicked: Navigator.pop()
        }
    }
}
