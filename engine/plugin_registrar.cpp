/*
 * Forwards each call to the engine, so window() reflects its current view.
 */
#include "engine/plugin_registrar.h"

#include "engine/engine.h"

ChannelRegistry& PluginRegistrar::channels() const
{
    return m_engine.channels();
}

QQuickWindow* PluginRegistrar::window() const
{
    return m_engine.window();
}
