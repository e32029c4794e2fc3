import QtQuick
import Miravet

// One row of a settings section: the title (in `titleColor`, else the label colour), the
// subtitle below it when there is one, and the trailing part at the right: by default the
// forward chevron with `value` in front of it (secondary label colour). `trailing` replaces
// that part (a switch, a segmented control). The whole row, blank space included, takes the
// tap; with `longPressAction` a right click runs it at the pointer. A row that is not
// `interactive` takes no taps at all.
Item {
    id: row
    property string title
    property string subtitle
    property var titleColor: null
    // The subtitle's colour; the secondary label colour when null.
    property var subtitleColor: null
    property string value
    property Component valueLeading: null
    property Component trailing: null
    property bool showChevron: true
    property bool interactive: true
    property var longPressAction: null
    property int subtitleLines: 0
    signal tapped()

    width: parent ? parent.width : 360
    implicitHeight: Math.max(subtitle.length > 0 ? 60 : 48, texts.implicitHeight + 20)
    Accessible.role: Accessible.Button
    Accessible.name: title

    Rectangle {
        anchors.fill: parent
        color: SystemColors.tertiaryFill
        visible: region.pressed && row.interactive
    }

    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: trailingBox.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 16
            color: row.titleColor !== null && row.titleColor !== undefined ? row.titleColor : SystemColors.label
        }
        Text {
            objectName: "rowSubtitle"
            visible: row.subtitle.length > 0
            width: parent.width
            text: row.subtitle
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            maximumLineCount: row.subtitleLines > 0 ? row.subtitleLines : 100
            elide: row.subtitleLines > 0 ? Text.ElideRight : Text.ElideNone
            font.pixelSize: 12
            color: row.subtitleColor !== null && row.subtitleColor !== undefined ? row.subtitleColor
                                                                                 : SystemColors.secondaryLabel
        }
    }

    Item {
        id: trailingBox
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: trailingLoader.item ? trailingLoader.item.implicitWidth : 0
        height: trailingLoader.item ? trailingLoader.item.implicitHeight : 0
        Loader {
            id: trailingLoader
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            sourceComponent: row.trailing !== null ? row.trailing : (row.showChevron ? chevronComponent : null)
        }
    }

    Component {
        id: chevronComponent
        BackChervonRow {
            objectName: "rowChevron"
            leading: row.valueLeading !== null ? row.valueLeading : (row.value.length > 0 ? valueComponent : null)
        }
    }
    Component {
        id: valueComponent
        Text {
            objectName: "rowValue"
            text: row.value
            textFormat: Text.PlainText
            font.pixelSize: 15
            color: SystemColors.secondaryLabel
        }
    }

    ContextMenuRegion {
        id: region
        anchors.fill: parent
        // Trailing controls keep their own input: the region stays behind them.
        z: -1
        tapAction: row.interactive ? function() { row.tapped() } : null
        longPressAction: row.longPressAction
    }
}
