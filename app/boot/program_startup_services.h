#pragma once

#include "boot/startup_services.h"

class DatabaseHelper;
class Engine;

// The start-up seam of the running program: the engine's window and deep-link plug-in, the
// refresh coordinator's foreground lease, the box store in the Documents folder, the database
// gateway "db" with the stored task list, periods, settings and student, the student's sign-in
// and refresh, and the root app. Steps whose subsystem is not in the program yet keep
// StartupServices' defaults.
class ProgramStartupServices : public StartupServices {
public:
    explicit ProgramStartupServices(Engine& engine) : m_engine(engine) {}

    QCoro::Task<InstanceRole> claimSingleInstance(const QStringList& arguments) override;
    void installErrorView() override;
    void installErrorHandler() override;
    QCoro::Task<void> startBoxStore() override;
    void registerDatabase() override;
    QCoro::Task<void> initDatabase() override;
    QCoro::Task<void> showStartupFrame() override;
    QCoro::Task<void> openRecordBoxes() override;
    void showStoreUnavailable(const QString& reason) override;
    // storeUnavailableSentence for the program's data folder.
    QString storeUnavailableText(std::exception_ptr failure) override;
    // What the store-unavailable page says about `failure`: another running copy and a store that
    // could not be moved keep their own sentences; any other failure is told by what `folder` is
    // like now (full, read-only, closed to the program), never by the store's own English text.
    static QString storeUnavailableSentence(std::exception_ptr failure, const QString& folder);

    std::vector<Task> readTaskList() override;
    DateTime taskListUpdateTime() override;
    QCoro::Task<void> storeTaskList(const std::vector<Task>& tasks) override;
    QCoro::Task<void> storeTaskListUpdateTime(DateTime time) override;
    QCoro::Task<void> followMovedAttachments(std::vector<Task>& tasks) override;
    std::vector<Period> readFlowList() override;
    DateTime flowListUpdateTime() override;
    std::unique_ptr<Option> readOption() override;
    Fuse readFuse() override;
    QCoro::Task<Scholar> restoreScholar() override;

    bool userLoggedOutByChoice() override;
    QCoro::Task<RememberedAccount> rememberedAccount() override;

    QCoro::Task<void> registerUiFont() override;
    void keepTasksForMissedReminders(const std::vector<Task>& tasks) override;
    void startUi() override;

    QCoro::Task<LoginResult> login(Scholar& scholar) override;
    QCoro::Task<void> setUserLoggedOut(bool value) override;
    QCoro::Task<void> rememberAccount(const QString& username, const QString& password) override;

    bool navigatorCanGoBack() override;
    QCoro::Task<void> ensureReminderPermission() override;
    void startHomeworkSync(TaskList& tasks) override;
    QCoro::Task<void> startLanSync() override;
    QCoro::Task<LanServerInfo> startLanServer() override;
    QCoro::Task<void> lanSelfTest() override;
    QCoro::Task<void> openLanPage() override;
    QCoro::Task<void> startWebDavSync() override;
    bool webDavReady() override;
    void scheduleWebDavSync(std::chrono::milliseconds delay) override;
    bool pushOnGradeChange() override;

    QCoro::Task<int> salvageTasks() override;
    QCoro::Task<void> refreshScholar(Scholar& scholar, ScholarRefreshOptions options) override;

private:
    // The registered gateway; throws before registerDatabase.
    DatabaseHelper& db();

    Engine& m_engine;
    DatabaseHelper* m_db = nullptr;
};
