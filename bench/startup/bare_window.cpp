// The yardstick for the program's first frame: a bare Qt Quick window of the program's size with
// one line of text, reporting its start-up on the same lines and by the same clock as the
// program ("[boot] first frame …", then "[boot] idle memory …" 3 s later), so the two can be
// started side by side on one machine and scene graph.
#include "engine/process_stats.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>

namespace {

const QByteArray kScene = R"(
import QtQuick
Rectangle {
    color: "#f2f2f7"
    Text { anchors.centerIn: parent; text: "Miravet"; font.pixelSize: 20 }
}
)";

void report(const QString& line)
{
    std::fprintf(stderr, "[boot] %s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1050, 680);
    view.setTitle(QStringLiteral("Miravet"));
    QQmlComponent scene(view.engine());
    scene.setData(kScene, QUrl(QStringLiteral("bare_window.qml")));
    view.setContent(scene.url(), &scene, scene.create());
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [] {
        const QString backend = QQuickWindow::sceneGraphBackend();
        report(QStringLiteral("first frame %1 ms after process start (scene graph: %2)")
                   .arg(ProcessStats::msSinceProcessStart())
                   .arg(backend.isEmpty() ? QStringLiteral("default") : backend));
        QTimer::singleShot(3000, [] {
            report(QStringLiteral("idle memory %1 MiB resident")
                       .arg(double(ProcessStats::residentMemoryBytes()) / (1024.0 * 1024.0), 0, 'f', 1));
        });
    }, static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
    view.show();
    return QGuiApplication::exec();
}
