#pragma once

#include "engine/channel_registry.h"
#include "engine/engine_settings.h"
#include "engine/plugin_registrar.h"

#include <QLibrary>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickView;
class QQuickWindow;

// The UI engine of the process: the QML engine, the application library and its entry point,
// the plug-in registrars and the named channels. The host creates it from EngineSettings and
// hands it to a ViewController; the application reaches it through Engine::current().
class Engine : public QObject {
    Q_OBJECT

public:
    // Loads the application library and resolves its entry point. Returns nullptr (and the
    // reason in `error`) when either fails; nothing of the application has run then.
    static std::unique_ptr<Engine> create(const EngineSettings& settings, QString* error = nullptr);
    ~Engine() override;

    // The engine of this process, or nullptr before one exists.
    static Engine* current();

    const EngineSettings& settings() const { return m_settings; }
    QQmlEngine* qmlEngine() const { return m_qml.get(); }
    ChannelRegistry& channels() { return m_channels; }

    // The window the view draws into; nullptr until a ViewController took the engine over.
    QQuickWindow* window() const;
    QQuickView* view() const;
    // Brings a shown window in front of the others and asks for the keyboard, restoring it when
    // minimised; a hidden window stays hidden.
    void bringWindowForward() const;

    // True once the application has been scheduled to start (see ViewController).
    bool isRunning() const { return m_running; }

    // The registrar for the named plug-in. On an engine that is not running it writes the
    // reason on standard error and returns nullptr.
    PluginRegistrar* registrarForPlugin(const QString& name);
    // Plug-in names in the order they were registered.
    QStringList pluginNames() const { return m_pluginOrder; }

    // Called by the application: puts the root content (a QML file whose root is an Item) into
    // the view. Returns false and prints the QML errors when it cannot be created.
    bool setRootContent(const QUrl& url);
    QQuickItem* rootItem() const;

    // Runs `callback` once, when the root content is ready to draw. The host shows its window
    // there, so no empty window is ever on screen.
    void setNextFrameCallback(std::function<void()> callback);

signals:
    void rootContentReady();
    // The first frame with the root content on screen, measured from the process start.
    void firstFrame(qint64 msSinceProcessStart);
    // The application's entry point returned a non-zero code.
    void entryPointFailed(int code);

private:
    friend class ViewController;
    explicit Engine(const EngineSettings& settings);
    void attachView(QQuickView* view);
    void detachView();
    // Schedules the entry point on the event loop, so it runs after the host has registered
    // every plug-in.
    void run();
    void callEntryPoint();
    void maybeFireNextFrame();

    EngineSettings m_settings;
    std::unique_ptr<QQmlEngine> m_qml;
    QLibrary m_library;
    AppEntryPoint m_entry = nullptr;
    ChannelRegistry m_channels;
    std::map<QString, std::unique_ptr<PluginRegistrar>> m_registrars;
    QStringList m_pluginOrder;
    QPointer<QQuickView> m_view;
    bool m_running = false;
    bool m_rootReady = false;
    bool m_firstFrameSeen = false;
    std::function<void()> m_nextFrame;
    std::vector<QByteArray> m_argStorage;
};
