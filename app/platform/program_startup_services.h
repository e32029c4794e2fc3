#pragma once

#include "platform/startup_services.h"

class Engine;

// The start-up seam of the running program: the engine's window and deep-link plug-in, the
// refresh coordinator's foreground lease, the box store in the Documents folder, and the root
// app. Steps whose subsystem is not in the program yet keep StartupServices' defaults.
class ProgramStartupServices : public StartupServices {
public:
    explicit ProgramStartupServices(Engine& engine) : m_engine(engine) {}

    QCoro::Task<InstanceRole> claimSingleInstance(const QStringList& arguments) override;
    void installErrorHandler() override;
    QCoro::Task<void> startBoxStore() override;
    void showStoreUnavailable(const QString& reason) override;
    void startUi() override;
    bool navigatorCanGoBack() override;

private:
    Engine& m_engine;
};
