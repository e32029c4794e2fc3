#pragma once

#include <QString>

class ChannelRegistry;
class Engine;
class QQuickWindow;

// What a native plug-in gets when the host registers it: its own name, the engine's named
// channels to answer on, and the window (for plug-ins such as file drop that watch it).
class PluginRegistrar {
public:
    PluginRegistrar(Engine& engine, QString name) : m_engine(engine), m_name(std::move(name)) {}

    const QString& name() const { return m_name; }
    Engine& engine() const { return m_engine; }
    ChannelRegistry& channels() const;
    QQuickWindow* window() const;

private:
    Engine& m_engine;
    QString m_name;
};

// The one registration entry point every plug-in library exports (with C linkage, under its
// own name).
using PluginRegisterFunction = void (*)(PluginRegistrar* registrar);
