/*
 * Loads the application library, starts its entry point from the event loop and tracks how far the
 * root content has got. create() only loads and resolves; the view is attached next, and run()
 * then schedules the entry point. setRootContent() sets the ready flag that both the next-frame
 * callback and the first-frame report wait for. The view is borrowed, so it can be null at either
 * end of the engine's life.
 */
#include "engine/engine.h"

#include "engine/process_stats.h"

#include <QFileInfo>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTimer>

#include <cstdio>

namespace {

// Set only once create() has succeeded. The destructor clears it only when it still points to the
// engine being destroyed, so a newer engine stays current.
Engine* g_current = nullptr;

void printError(const QString& text)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}

}  // namespace

Engine::Engine(const EngineSettings& settings)
    : m_settings(settings)
    , m_qml(std::make_unique<QQmlEngine>())
{
}

Engine::~Engine()
{
    // The view goes first (ViewController), so nothing draws with a dying QML engine. The
    // application library stays loaded: its QML types stay registered until the process ends.
    if (g_current == this) {
        g_current = nullptr;
    }
}

std::unique_ptr<Engine> Engine::create(const EngineSettings& settings, QString* error)
{
    std::unique_ptr<Engine> engine(new Engine(settings));
    engine->m_library.setFileName(settings.appLibraryPath);
    if (!engine->m_library.load()) {
        if (error) {
            *error = engine->m_library.errorString();
        }
        return nullptr;
    }
    const QByteArray entryName =
        settings.entryPointName.isEmpty() ? QByteArray(kDefaultEntryPoint) : settings.entryPointName.toUtf8();
    engine->m_entry = reinterpret_cast<AppEntryPoint>(engine->m_library.resolve(entryName.constData()));
    if (!engine->m_entry) {
        if (error) {
            *error = QStringLiteral("entry point %1 not found in %2")
                         .arg(QString::fromUtf8(entryName), engine->m_library.fileName());
        }
        return nullptr;
    }
    g_current = engine.get();
    return engine;
}

Engine* Engine::current()
{
    return g_current;
}

QQuickView* Engine::view() const
{
    return m_view;
}

QQuickWindow* Engine::window() const
{
    return m_view;
}

void Engine::bringWindowForward() const
{
    if (!m_view || !m_view->isVisible()) {
        return;
    }
    if (m_view->windowStates() & Qt::WindowMinimized) {
        m_view->showNormal();
    }
    m_view->raise();
    m_view->requestActivate();
}

PluginRegistrar* Engine::registrarForPlugin(const QString& name)
{
    // run() sets m_running before the entry point is called, so plug-ins can register between the
    // two.
    if (!m_running) {
        printError(QStringLiteral("Cannot get plugin registrar on an engine that isn't running; call Run first."));
        return nullptr;
    }
    // Asking again for a name returns the same registrar and adds nothing to m_pluginOrder. The
    // order is kept apart because the map sorts by name. The engine owns the registrar, so the
    // pointer is good only while the engine lives.
    auto it = m_registrars.find(name);
    if (it == m_registrars.end()) {
        it = m_registrars.emplace(name, std::make_unique<PluginRegistrar>(*this, name)).first;
        m_pluginOrder.append(name);
    }
    return it->second.get();
}

void Engine::attachView(QQuickView* view)
{
    m_view = view;
    // The first frame that carries the root content: the moment start-up is over for the user.
    connect(view, &QQuickWindow::frameSwapped, this, [this] {
        // Frames swapped while the window is hidden or before the root is ready are passed over
        // without setting the flag, so a later one still counts. frameSwapped may come from the
        // render thread; the queued connection brings this code to the engine's thread, where the
        // flags are changed.
        if (m_firstFrameSeen || !m_rootReady || !m_view || !m_view->isVisible()) {
            return;
        }
        m_firstFrameSeen = true;
        emit firstFrame(ProcessStats::msSinceProcessStart());
    }, Qt::QueuedConnection);
}

void Engine::detachView()
{
    m_view = nullptr;
}

void Engine::run()
{
    // A second run would append the arguments again and call the entry point twice.
    if (m_running) {
        return;
    }
    m_running = true;
    for (const QByteArray& arg : std::as_const(m_settings.arguments)) {
        m_argStorage.push_back(arg);
    }
    QTimer::singleShot(0, this, &Engine::callEntryPoint);
}

void Engine::callEntryPoint()
{
    std::vector<const char*> argv;
    argv.reserve(m_argStorage.size() + 1);
    // The pointers lead into m_argStorage, which lives as long as the engine; the argv array
    // itself is gone when this method returns.
    for (const QByteArray& arg : m_argStorage) {
        argv.push_back(arg.constData());
    }
    // The closing null is not counted: two arguments give argc 2 and an array of three. No program
    // name is included, so argv[0] is the first real argument.
    argv.push_back(nullptr);
    const int code = m_entry(static_cast<int>(m_argStorage.size()), argv.data());
    if (code != 0) {
        emit entryPointFailed(code);
    }
}

bool Engine::setRootContent(const QUrl& url)
{
    if (!m_view) {
        printError(QStringLiteral("The engine has no view to show %1 in.").arg(url.toString()));
        return false;
    }
    m_view->setSource(url);
    // The status is read straight after setSource(), so a source still loading, such as one from
    // the network, counts as a failure.
    if (m_view->status() != QQuickView::Ready || !m_view->rootObject()) {
        for (const QQmlError& e : m_view->errors()) {
            printError(e.toString());
        }
        return false;
    }
    m_rootReady = true;
    emit rootContentReady();
    // Queued, so the root item's first polish and layout are done before the window shows.
    QTimer::singleShot(0, this, &Engine::maybeFireNextFrame);
    return true;
}

QQuickItem* Engine::rootItem() const
{
    return m_view ? m_view->rootObject() : nullptr;
}

void Engine::setNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame = std::move(callback);
    // Content may become ready before or after the callback is set. Both paths queue
    // maybeFireNextFrame(), and whichever comes second finds the two conditions met.
    if (m_rootReady) {
        QTimer::singleShot(0, this, &Engine::maybeFireNextFrame);
    }
}

void Engine::maybeFireNextFrame()
{
    if (!m_rootReady || !m_nextFrame) {
        return;
    }
    // The member is emptied before the call, so the callback can set a successor without losing
    // it, and a second queued firing finds nothing to run.
    auto callback = std::move(m_nextFrame);
    m_nextFrame = nullptr;
    callback();
}
