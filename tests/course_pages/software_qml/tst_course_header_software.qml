import QtQuick
import QtTest
import QuickTestClock
import Miravet
import CourseTest

// The course detail page on the software scene graph (run under Xvfb with
// QT_QUICK_BACKEND=software, as the run command starts the program without a display), which
// draws no blur: scrolled under the header, the session's place and time lines must not show
// through it. The header's strip between its back button and its title is one flat colour.
// PNG renders go to <build>/screens/course_pages.
Item {
    id: root
    width: 600
    height: 700

    RootStackView {
        id: stack
        anchors.fill: parent
        initialItem: Rectangle { color: "white" }
    }

    StateTestCase {
        name: "CourseHeaderSoftware"
        when: windowShown

        function init() {
            DesignKit.animationsEnabled = false
            CourseTestEnv.setUp(1)
        }
        function cleanup() {
            Navigator.popUntilFirst()
            SystemColors.dark = false
            DesignKit.animationsEnabled = true
            CourseTestEnv.tearDown()
        }

        // Pixels of the band from y0 to y1 between x0 and x1 that differ from the page's colour.
        function ink(image, x0, x1, y0, y1) {
            const ground = SystemColors.systemBackground
            let count = 0
            for (let y = Math.round(y0); y < y1; ++y) {
                for (let x = Math.round(x0); x < x1; ++x) {
                    const p = image.pixel(x, y)
                    if (Math.abs(p.r - ground.r) + Math.abs(p.g - ground.g) + Math.abs(p.b - ground.b) > 0.06)
                        ++count
                }
            }
            return count
        }

        function test_scrolledLinesDoNotShowThroughTheHeader_data() {
            return [
                { tag: "place, light", line: "sessionLocation", text: "东二教-204", dark: false },
                { tag: "time, light", line: "sessionClock", text: "10:00 - 12:25", dark: false },
                { tag: "place, dark", line: "sessionLocation", text: "东二教-204", dark: true },
                { tag: "time, dark", line: "sessionClock", text: "10:00 - 12:25", dark: true },
            ]
        }
        function test_scrolledLinesDoNotShowThroughTheHeader(data) {
            compare(GraphicsInfo.api, GraphicsInfo.Software, "drawn on the software scene graph")
            SystemColors.dark = data.dark
            CoursePages.openCourse(CourseTestEnv.courseId("线性代数"))
            tryCompare(Navigator, "depth", 2)
            const page = Navigator.currentItem()
            waitForRendering(page)
            const flick = findChild(page, "courseDetailFlick")
            const header = findChild(page, "headerBlurLoader").parent
            const title = findChild(header, "headerTitle")
            let line = null
            for (let i = 0; i < 4 && line === null; ++i) {
                const entry = findChild(page, "sessionEntry" + i)
                const candidate = entry ? findChild(entry, data.line) : null
                if (candidate && candidate.text.indexOf(data.text) >= 0)
                    line = candidate
            }
            verify(line !== null, "a session line with " + data.text)
            // The strip between the back button and the title, where the line's text runs.
            const left = 56
            const right = title.mapToItem(root, 0, 0).x - 8
            const atRest = line.mapToItem(root, 0, 0)
            verify(atRest.y > header.height, "the line starts below the header")
            let image = grabImage(root)
            verify(ink(image, left, right, atRest.y, atRest.y + line.height) > 30, "the measure sees the line's text")

            // Scrolled until the line's middle lies in the middle of the header's bar.
            const lineY = line.mapToItem(flick.contentItem, 0, 0).y
            flick.contentY = lineY + line.height / 2 - (header.topInset + 24)
            verify(header.scrollOffset > 12, "scrolled under the header: " + header.scrollOffset)
            const middle = line.mapToItem(root, 0, line.height / 2)
            verify(middle.y > header.topInset && middle.y < header.height, "the line lies under the header")
            waitForRendering(page)
            image = grabImage(root)
            image.save(CourseTestEnv.screensFolder() + "/course_header_software-" + data.line + "-"
                       + (data.dark ? "dark" : "light") + ".png")
            compare(ink(image, left, right, header.topInset + 4, header.height - 4), 0,
                    "nothing shows through the header")
        }
    }
}
