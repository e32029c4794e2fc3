#pragma once

#include "engine/engine_settings.h"
#include "engine/view_controller.h"

#include <QPoint>
#include <QSize>
#include <QString>

#include <memory>

// The program's top-level window: the engine's view, created hidden, shown once the
// application's root content is ready to draw.
class MainWindow {
public:
    explicit MainWindow(EngineSettings settings) : m_settings(std::move(settings)) {}
    ~MainWindow();

    // Creates the engine and its view, registers the plug-ins and configures the hidden window.
    // Returns false (after writing the reason on standard error) when the engine or the view
    // cannot be created.
    bool open(const QString& title, QPoint origin, QSize size);
    bool isOpen() const { return m_controller != nullptr; }
    void close();

private:
    void makeVisible();

    EngineSettings m_settings;
    std::unique_ptr<ViewController> m_controller;
};
