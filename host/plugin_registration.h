#pragma once

class Engine;

// Registers the seven native plug-ins with the engine, in a fixed order, each under its own
// registration name.
void registerNativePlugins(Engine& engine);
