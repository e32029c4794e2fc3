/*
 * Connects the settings page to the rest of the program. The constructor registers an
 * OptionController when the shared records are there, and the page's actions then go to an
 * installed hook, a pushed page or that controller. m_controller can stay null, so the methods
 * check it before use. The export and the opening of a folder run detached and report through the
 * page's signals; they hold the page by QPointer because it may be closed before they finish.
 */
#include "option_page_state.h"

#include "database/database_helper.h"
#include "design/app_page_route.h"
#include "design/kit_alert.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "http/option_links.h"
#include "mod/option_controller.h"
#include "mod/sync/calendar_to_ical.h"
#include "model/shared_values.h"
#include "option_hooks.h"
#include "page/option/calendar_export.h"
#include "page/diagnostics/diagnostic_screens.h"
#include "platform/deep_link_router.h"
#include "platform/url_launcher.h"
#include "services/file_opener.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QFileInfo>
#include <QJSEngine>

namespace {

// The export until the iCalendar export exists: a student who is not signed in is told so; a
// signed-in one gets the stand-in page of the row.
QCoro::Task<std::optional<IcsFileExport>> standInExport(bool signedIn)
{
    if (!signedIn) {
        const QString title = QStringLiteral("提示");
        const QString message = QStringLiteral("请先登录后再导出课程表");
        const QStringList actions{QStringLiteral("好")};
        const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
        Q_UNUSED(answer);
        co_return std::nullopt;
    }
    OptionPageState::openPlaceholder(QStringLiteral("导出课表（.ics）"));
    // Both branches return nothing, so runExport() does not announce a finished export.
    co_return std::nullopt;
}

QCoro::Task<void> runExport(QPointer<OptionPageState> state)
{
    OptionController* controller = state ? state->optionController() : nullptr;
    // If the page is already gone, or has no controller, the student is looked up in the locator
    // instead.
    ScholarHolder* holder = controller ? controller->scholarHolder() : Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    std::optional<IcsFileExport> written;
    if (CalendarToIcal::hasExporter()) {
        // Stands in when there is no scholar holder, so the exporter still receives a valid
        // student. Being static, it outlives the suspended export that refers to it.
        static const Scholar noStudent;
        const Scholar& student = holder ? holder->value() : noStudent;
        written = co_await CalendarToIcal::exportIcsToDisk(student);
    } else {
        // The holder is tested first, so a missing one counts as not signed in and leads to the
        // prompt.
        written = co_await standInExport(holder && holder->value().isLoggedIn);
    }
    // The page may have closed during the export, and the export may have given no file or no
    // path; in these cases nothing is announced.
    if (state && written && !written->path.isEmpty()) {
        emit state->exportFinished(written->path, CalendarExport::undatedExamsNote(written->undatedExams));
    }
}

// The folder of an exported file in the file manager; when nothing opens it, the page says
// where the file is.
QCoro::Task<void> showFolderOf(QPointer<OptionPageState> state, QString filePath)
{
    // For "/a/b/c.ics" this opens "/a/b", while the failure text below is built from the full file
    // path.
    const QString folder = QFileInfo(filePath).absolutePath();
    QCoro::Task<bool> opening = UrlLauncher::openLocal(folder);
    const bool shown = co_await std::move(opening);
    if (!shown && state) {
        emit state->folderNotShown(FileOpener::folderNotOpenedText(filePath));
    }
}

}  // namespace

OptionPageState::OptionPageState(QObject* parent) : QObject(parent)
{
    // All three records are needed because the controller is built from them. If one is missing,
    // the page keeps a null controller.
    const bool shared = Locator::isRegistered<Option>(SharedTags::option) &&
                        Locator::isRegistered<ScholarHolder>(SharedTags::scholar) &&
                        Locator::isRegistered<FuseHolder>(SharedTags::fuse);
    if (!shared) {
        return;
    }
    std::unique_ptr<OptionController> controller;
    // The database is optional: without it the controller is assembled by hand, with a null last
    // argument.
    if (Locator::isRegistered<DatabaseHelper>(SharedTags::db)) {
        controller = OptionController::fromLocator();
    } else {
        controller = std::make_unique<OptionController>(Locator::find<Option>(SharedTags::option),
                                                        &Locator::find<ScholarHolder>(SharedTags::scholar),
                                                        &Locator::find<FuseHolder>(SharedTags::fuse), nullptr);
    }
    // Keeps the QML engine from claiming an object that the locator is about to own. It has to
    // happen before put(), since the move leaves the unique_ptr empty.
    QJSEngine::setObjectOwnership(controller.get(), QJSEngine::CppOwnership);
    m_controller = Locator::put(std::move(controller), OptionController::locatorTag);
    // Called after put(), so the controller is already registered while it initializes.
    m_controller->onInit();
}

QObject* OptionPageState::controller() const
{
    return m_controller.data();
}

void OptionPageState::openPlaceholder(const QString& title)
{
    Navigator::instance()->push(appPageRoute(QmlModule::url(QStringLiteral("page/option/OptionPlaceholderPage.qml")),
                                             {{QStringLiteral("title"), title}}));
}

void OptionPageState::openLoginForm(const QString& title)
{
    if (const auto& hook = OptionHooks::instance()->loginForm) {
        hook();
        return;
    }
    openPlaceholder(title);
}

void OptionPageState::showConnectivityPanel(QObject* context)
{
    DiagnosticScreens::instance()->showConnectivityPanel(context);
}

void OptionPageState::openAppErrorSheet()
{
    if (const auto& hook = OptionHooks::instance()->showAppErrorSheet) {
        hook();
    }
}

void OptionPageState::openFocusStats()
{
    if (const auto& hook = OptionHooks::instance()->focusStatsPage) {
        hook();
        return;
    }
    openPlaceholder(QStringLiteral("专注记录"));
}

void OptionPageState::openCourseIdMappingEditor()
{
    if (const auto& hook = OptionHooks::instance()->courseIdMappingEditPage) {
        hook();
        return;
    }
    openPlaceholder(QStringLiteral("自定义课程代码映射"));
}

void OptionPageState::exportIcs()
{
    QPointer<OptionPageState> self(this);
    // The lambda holds a guarded pointer, not this, so leaving the page does not stop the export;
    // it just goes unannounced.
    runDetached([self] { return runExport(self); }, kMiravetTag);
}

void OptionPageState::openFolderOf(const QString& filePath)
{
    QPointer<OptionPageState> self(this);
    runDetached([self, filePath] { return showFolderOf(self, filePath); }, kMiravetTag);
}

void OptionPageState::showExportDialog()
{
    if (!CalendarToIcal::hasExportDialog()) {
        openPlaceholder(QStringLiteral("导出为iCal文件"));
        return;
    }
    if (m_controller) {
        m_controller->showExportDialog();
    }
}

void OptionPageState::showCalendarSyncDialog()
{
    // Does nothing when the controller is missing or reports calendar sync as disabled.
    if (m_controller && m_controller->calendarSyncEnabled()) {
        m_controller->showCalendarSyncDialog();
    }
}

void OptionPageState::openPayCode()
{
    // Pushed by route name, so the page behind the row is decided in DeepLinkRouter and not here.
    DeepLinkRouter::pushNamed(*Navigator::instance(), DeepLinkRouter::kECardPayRoute);
}

void OptionPageState::openDiagnosticLog()
{
    // With the version "1.5.0-miravet.1" (the same text as velkaroVersion) and the log the
    // diagnostics screens read.
    DiagnosticScreens::instance()->openDiagnosticLog();
}

void OptionPageState::openCredits()
{
    if (const auto& hook = OptionHooks::instance()->creditsPage) {
        // The version is handed over as an argument, so the credits page need not look it up.
        hook(Fuse::displayVersion());
        return;
    }
    openPlaceholder(QStringLiteral("关于 Miravet"));
}

void OptionPageState::openTerms()
{
    Navigator::instance()->push(appPageRoute(QmlModule::url(QStringLiteral("page/option/CustomLicensePage.qml"))));
}

void OptionPageState::openReleasePage()
{
    UrlLauncher::launch(QUrl(OptionLinks::releasePage()));
}
