#include "boot/program_startup_services.h"

#include "boot/deep_link_client.h"
#include "boot/ui_setup.h"
#include "boot/velkaro_app_state.h"
#include "database/database_helper.h"
#include "database/quarn_x.h"
#include "database/store_folder.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/system_colors.h"
#include "engine/engine.h"
#include "engine/process_stats.h"
#include "mod/auto_relogin.h"
#include "mod/auto_relogin_options.h"
#include "mod/backup/attachment_records.h"
#include "mod/backup/change_ledger.h"
#include "mod/database_mod_ext.h"
#include "mod/ecard_widget_messenger.h"
#include "mod/options_box_relogin_options.h"
#include "mod/sync/lan_self_test.h"
#include "mod/sync/lan_sync_server.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_sync_service.h"
#include "mod/task/homework_tasks.h"
#include "mod/task/missed_reminders.h"
#include "mod/task/task_reminder.h"
#include "model/shared_values.h"
#include "page/scholar/app_error_log.h"
#include "page/sync/lan_sync_page_state.h"
#include "platform/boot_report.h"
#include "platform/desktop_reminder_notifications.h"
#include "platform/desktop_ui_font.h"
#include "platform/store_move_notice.h"
#include "platform/qt_translations.h"
#include "utils/clock.h"
#include "utils/disk_trouble.h"
#include "utils/locator.h"

#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <QCoroSignal>
#include <QCoroTimer>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace {

constexpr std::chrono::milliseconds kStartupFrameWait{1000};
// After the root app's first frame, long enough for the restore and the first layout to finish.
constexpr std::chrono::milliseconds kSettleDelay{2000};

// Start-up builds and drops a great deal (the store read, the restore, the first layout); once
// it has settled, the script engine's garbage is collected, the compiled views nothing uses any
// more (the start-up frame) are dropped, and the allocator's free pages go back to the system
// rather than stay resident for the rest of the run.
void releaseMemoryOnceSettled(Engine& engine)
{
    QQuickWindow* window = engine.window();
    if (!window) {
        return;
    }
    QPointer<QQmlEngine> qml(engine.qmlEngine());
    QObject::connect(window, &QQuickWindow::frameSwapped, &engine, [qml] {
        static std::unique_ptr<TimerHandle> settleTimer;
        settleTimer = TimerSource::instance().singleShot(kSettleDelay, [qml] {
            if (qml) {
                qml->collectGarbage();
                qml->trimComponentCache();
            }
            ProcessStats::releaseFreeMemory();
        });
    }, static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
}

int presentCount(const QList<FailureText>& texts)
{
    return int(std::count_if(texts.cbegin(), texts.cend(), [](const FailureText& t) { return t.has_value(); }));
}

}  // namespace

QCoro::Task<InstanceRole> ProgramStartupServices::claimSingleInstance(const QStringList& arguments)
{
    co_return co_await DeepLinkClient::claim(m_engine.channels(), arguments);
}

void ProgramStartupServices::installErrorView()
{
    // A view that fails to build leaves an empty gap and one application-error entry.
    ScholarErrorHandler::installAsErrorView();
}

void ProgramStartupServices::installErrorHandler()
{
    // Every failure of a view goes to the console as the toolkit prints it.
    if (QQmlEngine* qml = m_engine.qmlEngine()) {
        qml->setOutputWarningsToStandardError(true);
    }
}

QCoro::Task<void> ProgramStartupServices::startBoxStore()
{
    // Carrying an earlier store over can take seconds (gigabytes of attachments between two
    // disks), all before the window's first frame: after a moment a small window says why.
    std::unique_ptr<StoreMoveNotice> notice;
    QCoro::Task<> init = QuarnX::initForApp([this, &notice] {
        if (QQmlEngine* qml = m_engine.qmlEngine()) {
            // The stored brightness is not readable before the store is.
            SystemColors::instance()->setDark(VelkaroAppState::systemIsDark());
            notice = std::make_unique<StoreMoveNotice>(*qml);
        }
    });
    co_await std::move(init);
}

DatabaseHelper& ProgramStartupServices::db()
{
    if (!m_db) {
        throw std::logic_error("the database gateway is used before it was registered");
    }
    return *m_db;
}

void ProgramStartupServices::registerDatabase()
{
    // Registered before it opens its boxes: a lookup during the opening finds the gateway.
    m_db = Locator::put(std::make_unique<DatabaseHelper>(), SharedTags::db);
}

QCoro::Task<void> ProgramStartupServices::initDatabase()
{
    QCoro::Task<> opening = db().init(DatabaseHelper::Opening::withoutRecordBoxes);
    co_await std::move(opening);
}

QCoro::Task<void> ProgramStartupServices::showStartupFrame()
{
    BootReport::watch(m_engine);
    bool dark = false;
    switch (db().getBrightnessMode()) {
    case BrightnessMode::system:
        dark = VelkaroAppState::systemIsDark();
        break;
    case BrightnessMode::light:
        break;
    case BrightnessMode::dark:
        dark = true;
        break;
    }
    SystemColors::instance()->setDark(dark);
    if (!m_engine.setRootContent(QmlModule::url(QStringLiteral("page/StartupFrame.qml")))) {
        co_return;
    }
    // Bounded: a window that is not drawn (hidden, say) must not hold start-up back. One timer
    // settles the wait, ended early by the frame: QCoro's own bounded signal wait resumes this
    // start-up a second time, long after its end, when the frame comes in the same turn of the
    // event loop as the time-out (a slow machine draws the frame late).
    QTimer settled;
    settled.setSingleShot(true);
    QObject::connect(&m_engine, &Engine::firstFrame, &settled, [&settled] {
        if (settled.isActive()) {
            settled.start(0);
        }
    });
    settled.start(kStartupFrameWait);
    co_await settled;
}

QCoro::Task<void> ProgramStartupServices::openRecordBoxes()
{
    QCoro::Task<> opening = db().openRecordBoxes();
    co_await std::move(opening);
    // The settings and shared lists as they are now, so that every later change of one is
    // stamped as a change (on the first start after an update, their time is not known).
    try {
        ChangeLedger::noteLocalChanges(db());
    } catch (...) {
        // Noted by the first bundle or merge.
    }
    // The sign-out deletes the campus-card token through the gateway's secure store.
    ECardWidgetMessenger::useSecureStoreOf(db());
}

std::vector<Task> ProgramStartupServices::readTaskList()
{
    const QList<Task> stored = db().getTaskList();
    console(QStringLiteral("[boot]"), QStringLiteral("已读取待办 %1 条").arg(stored.size()));
    return std::vector<Task>(stored.cbegin(), stored.cend());
}

DateTime ProgramStartupServices::taskListUpdateTime()
{
    return db().getTaskListUpdateTime();
}

QCoro::Task<void> ProgramStartupServices::storeTaskList(const std::vector<Task>& tasks)
{
    QCoro::Task<> write = db().setTaskList(QList<Task>(tasks.cbegin(), tasks.cend()));
    co_await std::move(write);
}

QCoro::Task<void> ProgramStartupServices::storeTaskListUpdateTime(DateTime time)
{
    QCoro::Task<> write = db().setTaskListUpdateTime(time);
    co_await std::move(write);
}

QCoro::Task<void> ProgramStartupServices::followMovedAttachments(std::vector<Task>& tasks)
{
    QCoro::Task<AttachmentRecords::Followed> following = AttachmentRecords::followMovedFiles(db(), tasks);
    const AttachmentRecords::Followed followed = co_await std::move(following);
    if (followed.taskRecords > 0) {
        QCoro::Task<> storing = storeTaskList(tasks);
        co_await std::move(storing);
    }
    if (followed.taskRecords + followed.mountRecords > 0) {
        console(QStringLiteral("[boot]"), QStringLiteral("已让 %1 个附件记录指向本机附件文件夹里的同名文件")
                                              .arg(followed.taskRecords + followed.mountRecords));
    }
}

std::vector<Period> ProgramStartupServices::readFlowList()
{
    const QList<Period> stored = db().getFlowList();
    return std::vector<Period>(stored.cbegin(), stored.cend());
}

DateTime ProgramStartupServices::flowListUpdateTime()
{
    return db().getFlowListUpdateTime();
}

std::unique_ptr<Option> ProgramStartupServices::readOption()
{
    return db().getOption();
}

Fuse ProgramStartupServices::readFuse()
{
    return db().getFuse();
}

QCoro::Task<Scholar> ProgramStartupServices::restoreScholar()
{
    QCoro::Task<Scholar> reading = db().getScholar();
    Scholar scholar = co_await std::move(reading);
    // No account name here: only what the start-up report needs to tell a restored session.
    console(QStringLiteral("[boot]"), QStringLiteral("已恢复学生记录（已登录=%1，学期 %2 个）")
                                          .arg(scholar.isLoggedIn ? QStringLiteral("true") : QStringLiteral("false"))
                                          .arg(scholar.semesters.size()));
    co_return scholar;
}

bool ProgramStartupServices::userLoggedOutByChoice()
{
    const OptionsBoxReloginOptions options(db());
    return AutoReloginStore::userLoggedOutByChoice(options);
}

QCoro::Task<RememberedAccount> ProgramStartupServices::rememberedAccount()
{
    QCoro::Task<Tuple<QString, QString>> reading = DatabaseModExt::rememberedAccount(db());
    const Tuple<QString, QString> account = co_await std::move(reading);
    co_return RememberedAccount{account.item1, account.item2};
}

QCoro::Task<LoginResult> ProgramStartupServices::login(Scholar& scholar)
{
    QCoro::Task<LoginResult> signIn = scholar.login();
    const LoginResult result = co_await std::move(signIn);
    co_return result;
}

QCoro::Task<void> ProgramStartupServices::setUserLoggedOut(bool value)
{
    OptionsBoxReloginOptions options(db());
    QCoro::Task<void> write = AutoReloginStore::setUserLoggedOut(options, value);
    co_await std::move(write);
}

QCoro::Task<void> ProgramStartupServices::rememberAccount(const QString& username, const QString& password)
{
    QCoro::Task<> write = DatabaseModExt::rememberAccount(db(), username, password);
    co_await std::move(write);
}

bool ProgramStartupServices::pushOnGradeChange()
{
    return db().getPushOnGradeChange();
}

QCoro::Task<int> ProgramStartupServices::salvageTasks()
{
    QCoro::Task<int> salvage = db().salvageTasksFromBackupOnce();
    const int restored = co_await std::move(salvage);
    co_return restored;
}

QCoro::Task<void> ProgramStartupServices::refreshScholar(Scholar& scholar, ScholarRefreshOptions options)
{
    QCoro::Task<QList<FailureText>> refresh = scholar.refresh(std::move(options));
    const QList<FailureText> failures = co_await std::move(refresh);
    console(QStringLiteral("[boot]"), QStringLiteral("启动刷新结束（%1 项未成功）").arg(presentCount(failures)));
}

void ProgramStartupServices::showStoreUnavailable(const QString& reason)
{
    if (!m_engine.setRootContent(QmlModule::url(QStringLiteral("page/StoreUnavailablePage.qml")))) {
        quit(1);
        return;
    }
    if (QQuickItem* root = m_engine.rootItem()) {
        root->setProperty("reason", reason);
        root->setProperty("folder", QDir::toNativeSeparators(QuarnX::storeFolder()));
    }
    if (QQuickWindow* window = m_engine.window()) {
        window->setTitle(QStringLiteral("Miravet"));
        // A long sentence (a path in it) makes the page taller than the usual 240.
        const QQuickItem* root = m_engine.rootItem();
        window->resize(440, root ? std::max(240, int(root->implicitHeight())) : 240);
    }
}

QString ProgramStartupServices::storeUnavailableText(std::exception_ptr failure)
{
    return storeUnavailableSentence(failure, QuarnX::storeFolder());
}

QString ProgramStartupServices::storeUnavailableSentence(std::exception_ptr failure, const QString& folder)
{
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseAlreadyRunningError& e) {
        return QString::fromUtf8(e.what());
    } catch (const DatabaseUnreadableBoxError& e) {
        return QString::fromUtf8(e.what());
    } catch (const DatabaseNoPermissionError& e) {
        return QString::fromUtf8(e.what());
    } catch (const DatabaseNoLocksError& e) {
        return QString::fromUtf8(e.what());
    } catch (const StoreMoveError& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    // The store's own text is English and names a lock file: the log keeps it, the page says
    // what the folder is like.
    return DiskTrouble::storeUnavailable(DiskTrouble::probe(folder));
}

QCoro::Task<void> ProgramStartupServices::registerUiFont()
{
    co_await DesktopUiFont::registerDesktopUiFont();
}

void ProgramStartupServices::keepTasksForMissedReminders(const std::vector<Task>& tasks)
{
    MissedReminders::begin(tasks);
}

void ProgramStartupServices::startUi()
{
    // Chinese first (Chinese and English are supported); dates and times read in Chinese, with
    // 24-hour times.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // Qt's own texts too (the file dialog's buttons and labels).
    QtTranslations::installChinese();
    if (QQmlEngine* qml = m_engine.qmlEngine()) {
        qml->setUiLanguage(QStringLiteral("zh"));
    }
    QFont font = QGuiApplication::font();
    // The Chinese system font registered at start leads the list.
    const QString registered = DesktopUiFont::registeredFamily();
    font.setFamilies((registered.isEmpty() ? QStringList() : QStringList{registered})
                     + QStringList{QStringLiteral("HarmonyOS Sans SC"), QStringLiteral("HarmonyOS Sans"),
                      QStringLiteral("Microsoft YaHei Light"), QStringLiteral("Microsoft YaHei"),
                      QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Segoe UI")});
    font.setWeight(QFont::Normal);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    QGuiApplication::setFont(font);

    // Before the to-do upkeep's first reminder pass, which the root content starts.
    DesktopReminderNotifications::installForProgram();

    BootReport::watch(m_engine);
    if (!m_engine.setRootContent(UiSetup::rootUrl())) {
        throw std::runtime_error("the root app could not be created");
    }
    BootReport::watchAppFrame(m_engine);
    releaseMemoryOnceSettled(m_engine);
}

bool ProgramStartupServices::navigatorCanGoBack()
{
    return Navigator::instance()->depth() > 1;
}

QCoro::Task<void> ProgramStartupServices::ensureReminderPermission()
{
    co_await TaskReminder::ensureReminderPermission();
}

void ProgramStartupServices::startHomeworkSync(TaskList& tasks)
{
    ::startHomeworkSync(db(), tasks);
}

QCoro::Task<void> ProgramStartupServices::startLanSync()
{
    QCoro::Task<> starting = startLanClientSync();
    co_await std::move(starting);
}

QCoro::Task<LanServerInfo> ProgramStartupServices::startLanServer()
{
    LanSyncServer& server = LanSyncServer::instance();
    QCoro::Task<> starting = server.start();
    co_await std::move(starting);
    co_return LanServerInfo{server.url(), server.pairingCode(), server.error()};
}

QCoro::Task<void> ProgramStartupServices::lanSelfTest()
{
    QCoro::Task<> testing = runLanSelfTest([this](const QString& line) { console(QStringLiteral("[lan]"), line); });
    co_await std::move(testing);
}

QCoro::Task<void> ProgramStartupServices::openLanPage()
{
    LanSyncPageState::open();
    co_return;
}

QCoro::Task<void> ProgramStartupServices::startWebDavSync()
{
    WebDavSyncService& service = WebDavSyncService::instance();
    // Changes of synced data outside the task list schedule a run from now on.
    service.registerChangeSignal();
    {
        QCoro::Task<> loading = WebDavConfig::load();
        co_await std::move(loading);
    }
    service.startAutoSync();
    if (WebDavConfig::enabled() && WebDavConfig::isConfigured()) {
        QCoro::Task<std::optional<WebDavSyncResult>> syncing = service.syncNow();
        const std::optional<WebDavSyncResult> result = co_await std::move(syncing);
        Q_UNUSED(result);
    }
}

bool ProgramStartupServices::webDavReady()
{
    return WebDavConfig::enabled() && WebDavConfig::isConfigured();
}

void ProgramStartupServices::scheduleWebDavSync(std::chrono::milliseconds delay)
{
    WebDavSyncService::instance().scheduleSync(delay);
}
