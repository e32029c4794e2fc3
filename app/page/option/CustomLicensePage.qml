import QtQuick
import Miravet

// The terms page "服务条款", opened from the settings: who the program is, the disclaimer and
// the limitation of liability, and the links to the licence text and both source
// repositories. It reads no settings and holds no state; a link that cannot be opened leaves
// the page as it is. Empty texts take no room.
Rectangle {
    id: page
    objectName: "customLicensePage"

    readonly property string identitySubtitle: ""
    readonly property string disclaimer: ""
    readonly property string liability: ""
    readonly property string licenceFooter: ""

    color: SystemColors.dark ? SystemColors.pageBackground(false) : SystemColors.secondarySystemBackground

    // Hands the address to the system browser; any failure is ignored.
    function _open(url) {
        try {
            UrlLauncher.launchUrl(url)
        } catch (e) {
        }
    }

    Flickable {
        id: flick
        objectName: "licenseList"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 48
        boundsBehavior: Flickable.DragAndOvershootBounds

        Column {
            id: column
            x: 16
            y: 12
            width: flick.width - 32
            spacing: 22

            OptionSection {
                objectName: "licenseIdentity"
                Item {
                    width: parent.width
                    height: 64
                    KitIcon {
                        id: docIcon
                        anchors.left: parent.left
                        anchors.leftMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        width: 30
                        height: 30
                        name: "doc_text"
                        weight: 1.8
                        color: AppAccent.primary
                    }
                    Column {
                        anchors.left: docIcon.right
                        anchors.leftMargin: 14
                        anchors.right: parent.right
                        anchors.rightMargin: 16
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 2
                        Text {
                            objectName: "licenseTitle"
                            text: "Miravet"
                            textFormat: Text.PlainText
                            font.pixelSize: 17
                            font.weight: Font.DemiBold
                            color: SystemColors.label
                        }
                        Text {
                            objectName: "licenseSubtitle"
                            width: parent.width
                            visible: text.length > 0
                            text: page.identitySubtitle
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: 13
                            color: SystemColors.secondaryLabel
                        }
                    }
                }
            }

            OptionSection {
                objectName: "licenseDisclaimer"
                header: "免责声明"
                OptionParagraph { objectName: "disclaimerParagraph"; text: page.disclaimer }
            }

            OptionSection {
                objectName: "licenseLiability"
                header: "责任限制"
                OptionParagraph { objectName: "liabilityParagraph"; text: page.liability }
            }

            OptionSection {
                objectName: "licenseLinks"
                header: "许可与源码"
                footer: page.licenceFooter
                OptionLinkRow {
                    objectName: "gplLink"
                    title: "查看 GPLv3 协议全文"
                    address: LicenseLinks.gplText
                    onTapped: page._open(address)
                }
                OptionLinkRow {
                    objectName: "upstreamLink"
                    title: "上游项目 Velkaro"
                    address: LicenseLinks.upstreamRepository
                    onTapped: page._open(address)
                }
                OptionLinkRow {
                    objectName: "editionLink"
                    title: "本改版源码（Miravet）"
                    address: LicenseLinks.editionRepository
                    onTapped: page._open(address)
                }
            }
        }
    }

    VelkaroSliverTextHeader {
        flickable: flick
        title: "服务条款"
    }
}
