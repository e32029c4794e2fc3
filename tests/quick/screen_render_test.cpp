#include "screen_render.h"

#include <QColor>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// A screen that opens its pop-ups from Timers, as the galleries do: the first a moment after the
// start, the second 40 ms after the first opened. A repeating Timer runs beside them all along.
constexpr char kTimerOpenedPopups[] = R"(
import QtQuick
import QtQuick.Controls

Item {
    Rectangle { anchors.fill: parent; color: "#FFFFFF" }
    Popup {
        id: first
        x: 20; y: 20; width: 120; height: 120; padding: 0
        background: Rectangle { color: "#FF0000" }
    }
    Popup {
        id: second
        x: 200; y: 20; width: 120; height: 120; padding: 0
        background: Rectangle { color: "#0000FF" }
    }
    Timer {
        interval: 1
        running: true
        onTriggered: { first.open(); later.start() }
    }
    Timer {
        id: later
        interval: 40
        onTriggered: second.open()
    }
    Timer { interval: 30; repeat: true; running: true }
}
)";

// Taken a few milliseconds after the first frame, the picture showed neither pop-up, or only the
// first: waiting for the screen's one-shot timers puts both in it, and the repeating one does
// not hold the picture up.
TEST(ScreenRenderTimers, PicturesWhatTheScreensTimersOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile qml(dir.filePath(QStringLiteral("timer_popups.qml")));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write(kTimerOpenedPopups);
    qml.close();

    ScreenRenderOptions options;
    options.size = QSize(400, 300);
    options.ready = timersFiredBelow;
    QString error;
    const QImage image = renderScreenToPng(QUrl::fromLocalFile(qml.fileName()),
                                           dir.filePath(QStringLiteral("timer_popups.png")), options, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    const auto at = [&image](int x, int y) { return QColor(image.pixel(x, y)).name().toStdString(); };
    EXPECT_EQ(at(80, 80), "#ff0000") << "the first pop-up";
    EXPECT_EQ(at(260, 80), "#0000ff") << "the second pop-up";
    EXPECT_EQ(at(200, 250), "#ffffff") << "the page";
}

}  // namespace
