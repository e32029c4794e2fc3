import QtQuick
import QtTest
import QuickTestClock
import Miravet

// The pinned header under scrolled content, the refresh indicator's states and the rolling
// status text.
Item {
    id: root
    width: 800
    height: 600

    Component {
        id: pageComponent
        Item {
            anchors.fill: parent
            property alias list: list
            property alias header: header
            Flickable {
                id: list
                anchors.fill: parent
                contentHeight: 3000
                Column {
                    Repeater {
                        model: 60
                        Rectangle { width: 800; height: 50; color: index % 2 ? "#FFD0E0" : "#D0E0FF" }
                    }
                }
            }
            VelkaroSliverTextHeader {
                id: header
                flickable: list
                title: "成绩"
            }
        }
    }
    Component {
        id: indicatorComponent
        RefreshStatusIndicator {
            width: 400
            triggerPullDistance: 100
            indicatorExtent: 60
        }
    }
    Component {
        id: rollingComponent
        RollingShimmerText { text: "正在刷新课表" }
    }

    StateTestCase {
        name: "Headers"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
        }

        function test_headerFollowsScrolledContent_data() {
            return [
                // opaque: the background drawn where the blur is not (the software scene graph).
                { tag: "at rest", offset: 0, opacity: 0, sigma: 0, opaque: 0 },
                { tag: "6 px", offset: 6, opacity: 0.25, sigma: 5, opaque: 0.5 },
                { tag: "12 px", offset: 12, opacity: 0.5, sigma: 10, opaque: 1 },
                { tag: "100 px", offset: 100, opacity: 0.5, sigma: 10, opaque: 1 },
            ]
        }
        function test_headerFollowsScrolledContent(data) {
            const page = createTemporaryObject(pageComponent, root)
            compare(page.header.height, 48)
            compare(page.list.topMargin, 48, "content starts below the header")
            page.list.contentY = -page.list.topMargin + data.offset
            fuzzyCompare(page.header.scrollOffset, data.offset, 0.001)
            fuzzyCompare(page.header.backgroundOpacity, data.opacity, 0.001)
            fuzzyCompare(page.header.blurSigma, data.sigma, 0.001)
            // What is drawn follows: the background's opacity and the blur's deviation, or,
            // where no blur can be drawn (this platform, offscreen, draws on the software scene
            // graph), a background that turns opaque and no blur at all.
            const blurDrawn = GraphicsInfo.api !== GraphicsInfo.Software
            compare(page.header.blurDrawn, blurDrawn)
            fuzzyCompare(findChild(page.header, "headerBackground").opacity, blurDrawn ? data.opacity : data.opaque, 0.001)
            // The blur is loaded only once there is something to blur.
            const loader = findChild(page.header, "headerBlurLoader")
            compare(loader.active, blurDrawn && data.sigma > 0)
            if (blurDrawn && data.sigma > 0) {
                tryVerify(function() { return loader.item !== null })
                compare(loader.item.objectName, "headerBlur")
                fuzzyCompare(loader.item.deviation, data.sigma, 0.001)
            }
            compare(page.header.height, 48, "the height does not change with the scroll")
        }

        function test_headerPullDownStaysTransparent() {
            const page = createTemporaryObject(pageComponent, root)
            page.list.contentY = -page.list.topMargin - 30
            compare(page.header.backgroundOpacity, 0)
            compare(page.header.blurSigma, 0)
        }

        function test_indicatorRemembersTheLastText() {
            const indicator = createTemporaryObject(indicatorComponent, root)
            indicator.mode = RefreshStatusIndicator.Armed
            indicator.statusText = "正在连接教务网"
            indicator.mode = RefreshStatusIndicator.Refresh
            indicator.statusText = null
            compare(indicator.rememberedText, "正在连接教务网")
            verify(indicator.textShown)
            compare(findChild(indicator, "refreshText").text, "正在连接教务网")
            indicator.mode = RefreshStatusIndicator.Inactive
            compare(indicator.rememberedText, null)
            verify(!indicator.textShown)
            compare(findChild(indicator, "refreshTextSlot").width, 0)
        }

        function test_indicatorSpinnerByMode_data() {
            return [
                { tag: "inactive", mode: RefreshStatusIndicator.Inactive, pulled: 50, shown: false },
                { tag: "drag, 10 % pulled", mode: RefreshStatusIndicator.Drag, pulled: 10, shown: true,
                  radius: 14, fraction: 0.1, opacityBelowOne: true },
                { tag: "drag, 50 % pulled", mode: RefreshStatusIndicator.Drag, pulled: 50, shown: true,
                  radius: 14, fraction: 0.5, opacity: 1 },
                { tag: "armed", mode: RefreshStatusIndicator.Armed, pulled: 120, shown: true, radius: 14, fraction: 1, opacity: 1 },
                { tag: "done, half retracted", mode: RefreshStatusIndicator.Done, pulled: 50, shown: true,
                  radius: 7, fraction: 1, opacity: 1, textOpacity: 50 / 60 },
            ]
        }
        function test_indicatorSpinnerByMode(data) {
            const indicator = createTemporaryObject(indicatorComponent, root, { statusText: "同步中" })
            indicator.mode = data.mode
            indicator.pulledExtent = data.pulled
            compare(indicator.spinnerShown, data.shown)
            if (!data.shown)
                return
            fuzzyCompare(indicator.spinnerRadius, data.radius, 0.001)
            fuzzyCompare(indicator.tickFraction, data.fraction, 0.001)
            if (data.opacityBelowOne)
                verify(indicator.spinnerOpacity > 0 && indicator.spinnerOpacity < 1)
            else
                fuzzyCompare(indicator.spinnerOpacity, data.opacity, 0.001)
            if (data.textOpacity !== undefined)
                fuzzyCompare(indicator.textOpacity, data.textOpacity, 0.001)
            const spinner = findChild(indicator, "refreshSpinner")
            compare(spinner.y + spinner.parent.parent.y, 16, "16 px below the top")
        }

        function test_rollingTextRollsOnlyForANewText() {
            const text = createTemporaryObject(rollingComponent, root)
            compare(text.rollCount, 0)
            text.text = "正在刷新课表"
            compare(text.rollCount, 0)
            text.text = "已更新"
            compare(text.rollCount, 1)
            compare(findChild(text, "currentText").text, "已更新")
        }
    }
}
