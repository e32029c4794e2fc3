import QtQuick
import QtQuick.Controls
import Miravet

// The sign-in form for the university's unified identity, a modal popup that slides up from
// the bottom (opened by LoginFormState.open from the settings rows "点击登录" and "重新登录").
// The heading, the student number, the password (masked with "•"; the eye shows it without
// touching the text) and the login button, which shows a spinner while `form` signs in. A long
// press or a right click on the button opens the login connectivity panel. Neither field is
// checked: whatever was typed goes to the sign-in, which says what is wrong.
SheetPopup {
    id: popup
    objectName: "loginForm"
    property LoginFormState form: null
    property bool showPassword: false
    readonly property bool busy: form ? form.busy : false
    readonly property alias usernameField: usernameField
    readonly property alias passwordField: passwordField
    // The student number and password typed and not signed in with: Escape or a press outside
    // asks before they go. Neither is ever kept on the disk.
    readonly property TypedText typed: TypedText { fields: [usernameField, passwordField] }
    readonly property color groupedBackground: SystemColors.dark ? SystemColors.pageBackground(false)
                                                                 : SystemColors.secondarySystemBackground
    readonly property color fieldBackground: SystemColors.dark ? SystemColors.secondarySystemBackground : "#FFFFFF"

    maxWidth: 520
    bottomLift: Qt.inputMethod.visible && Qt.inputMethod.keyboardRectangle.height > 0
                ? Qt.inputMethod.keyboardRectangle.height : 0

    function pressLogin() {
        if (form)
            form.signIn(usernameField.text, passwordField.text)
    }
    function openConnectivityPanel() {
        if (form)
            form.showConnectivityPanel(loginButton)
    }

    onOpened: usernameField.forceActiveFocus()

    Connections {
        target: popup.form
        function onPrefill(username, password) {
            if (username.length > 0)
                usernameField.text = username
            if (password.length > 0)
                passwordField.text = password
        }
    }

    contentItem: Item {
        implicitHeight: panel.implicitHeight
        transform: Translate { y: popup.slide }

        Rectangle {
            id: panel
            anchors.fill: parent
            implicitHeight: column.implicitHeight + 24 + 28
            radius: 10
            color: popup.groupedBackground
            // Square lower corners: the panel sits on the window's bottom edge.
            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: parent.radius
                color: parent.color
            }

            Column {
                id: column
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                anchors.margins: 20
                anchors.topMargin: 24
                spacing: 14

                Text {
                    objectName: "loginHeading"
                    width: parent.width
                    horizontalAlignment: Text.AlignHCenter
                    text: "统一身份认证登录"
                    font.pointSize: 17
                    font.weight: Font.DemiBold
                    color: SystemColors.label
                }

                LoginField {
                    id: usernameRow
                    width: parent.width
                    label: "学号"
                    background: popup.fieldBackground
                    TextField {
                        id: usernameField
                        objectName: "usernameField"
                        anchors.fill: parent
                        inputMethodHints: Qt.ImhDigitsOnly | Qt.ImhNoPredictiveText
                        color: SystemColors.label
                        font.pixelSize: 16
                        background: null
                        Keys.onReturnPressed: passwordField.forceActiveFocus()
                        Keys.onEnterPressed: passwordField.forceActiveFocus()
                    }
                }

                LoginField {
                    width: parent.width
                    label: "密码"
                    background: popup.fieldBackground
                    trailingWidth: 44
                    TextField {
                        id: passwordField
                        objectName: "passwordField"
                        anchors.fill: parent
                        echoMode: popup.showPassword ? TextInput.Normal : TextInput.Password
                        passwordCharacter: "•"
                        passwordMaskDelay: 0
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                                          | Qt.ImhPreferLatin
                        color: SystemColors.label
                        font.pixelSize: 16
                        background: null
                        Keys.onReturnPressed: popup.pressLogin()
                        Keys.onEnterPressed: popup.pressLogin()
                    }
                    trailing: Item {
                        objectName: "passwordEye"
                        anchors.fill: parent
                        Canvas {
                            id: eye
                            anchors.centerIn: parent
                            width: 24
                            height: 24
                            property bool struck: popup.showPassword
                            property color ink: SystemColors.secondaryLabel
                            onStruckChanged: requestPaint()
                            onInkChanged: requestPaint()
                            onPaint: {
                                const ctx = getContext("2d")
                                ctx.reset()
                                ctx.strokeStyle = ink
                                ctx.fillStyle = ink
                                ctx.lineWidth = 1.6
                                ctx.beginPath()
                                ctx.moveTo(2, 12)
                                ctx.quadraticCurveTo(12, 2, 22, 12)
                                ctx.quadraticCurveTo(12, 22, 2, 12)
                                ctx.closePath()
                                ctx.stroke()
                                ctx.beginPath()
                                ctx.arc(12, 12, 3.4, 0, 2 * Math.PI)
                                ctx.fill()
                                if (struck) {
                                    ctx.lineWidth = 1.8
                                    ctx.beginPath()
                                    ctx.moveTo(4, 3)
                                    ctx.lineTo(20, 21)
                                    ctx.stroke()
                                }
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            // The text field keeps its focus and caret.
                            onClicked: popup.showPassword = !popup.showPassword
                        }
                    }
                }

                Rectangle {
                    id: loginButton
                    objectName: "loginButton"
                    width: parent.width
                    height: 48
                    radius: 10
                    color: popup.busy ? SystemColors.systemGrey : SystemColors.systemBlue
                    opacity: buttonRegion.pressed && !popup.busy ? 0.8 : 1
                    Text {
                        objectName: "loginButtonText"
                        anchors.centerIn: parent
                        visible: !popup.busy
                        text: "登录"
                        font.pixelSize: 17
                        font.weight: Font.DemiBold
                        color: "#FFFFFF"
                    }
                    ActivitySpinner {
                        id: spinner
                        objectName: "loginSpinner"
                        anchors.centerIn: parent
                        width: 2 * radius + 8
                        height: width
                        radius: 10
                        color: "#FFFFFF"
                        visible: popup.busy
                        NumberAnimation on phase {
                            from: 0
                            to: 1
                            duration: 1000
                            loops: Animation.Infinite
                            running: spinner.visible && DesignKit.animationsEnabled
                        }
                    }
                    ContextMenuRegion {
                        id: buttonRegion
                        anchors.fill: parent
                        tapAction: function() { popup.pressLogin() }
                        longPressAction: function() { popup.openConnectivityPanel() }
                        pressAndHoldInterval: 500
                        onPressAndHold: (mouse) => {
                            if (mouse.button === Qt.LeftButton) {
                                primaryDown = false
                                popup.openConnectivityPanel()
                            }
                        }
                    }
                }
            }
        }
    }
}
