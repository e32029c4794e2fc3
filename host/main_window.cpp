/*
 * Builds the engine and its view controller, keeps the window hidden until the engine's frame
 * callback runs, and tears down by dropping the controller. Placement and plug-in registration
 * come before that callback is set.
 */
#include "main_window.h"

#include "plugin_registration.h"
#include "windows_host_steps.h"

#include <QGuiApplication>
#include <QQuickView>

#include <cstdio>

MainWindow::~MainWindow()
{
    close();
}

bool MainWindow::open(const QString& title, QPoint origin, QSize size)
{
    close();
    QString reason;
    std::unique_ptr<Engine> engine = Engine::create(m_settings, &reason);
    m_controller = ViewController::create(size.width(), size.height(), std::move(engine));
    // The controller can exist without an engine or a view; the code below uses both pointers
    // unchecked, so all three are tested here.
    if (!m_controller || !m_controller->engine() || !m_controller->view()) {
        m_controller.reset();
        std::fputs("Failed to create view controller.\n", stderr);
        if (!reason.isEmpty()) {
            std::fprintf(stderr, "%s\n", reason.toLocal8Bit().constData());
        }
        std::fflush(stderr);
        return false;
    }
    QQuickView* view = m_controller->view();
    view->setTitle(title);
    view->setFramePosition(origin);
    WindowsHostSteps::afterWindowCreated(view, origin, size);

    Engine* running = m_controller->engine();
    registerNativePlugins(*running);
    // The callback holds a bare this, so the window object has to outlive the engine; the
    // destructor's close() sees to that.
    running->setNextFrameCallback([this] { makeVisible(); });
    // The application could not start: nothing will ever be drawn, so end with failure.
    QObject::connect(running, &Engine::entryPointFailed, qApp, [](int) { QCoreApplication::exit(1); });
    return true;
}

void MainWindow::makeVisible()
{
    if (m_controller && m_controller->view()) {
        m_controller->view()->show();
    }
}

void MainWindow::close()
{
    m_controller.reset();
}
