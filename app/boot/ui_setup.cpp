#include "boot/ui_setup.h"

#include "design/desktop_attachment_picker.h"
#include "design/image_code_portal.h"
#include "design/kit_alert.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "http/kvuServices/pmek.h"
#include "mod/sync/webdav_sync_service.h"
#include "mod/task/task_pull_refresh.h"
#include "page/ai/ai_screens.h"
#include "page/credits/credits_page_state.h"
#include "page/focus/focus_stats_controller.h"
#include "page/option/calendar_export.h"
#include "page/option/calendar_sync_sheets.h"
#include "page/option/course_id_mapping_edit_state.h"
#include "page/option/login_form_state.h"
#include "page/option/option_hooks.h"
#include "page/option/settings_data_actions.h"
#include "page/option/settings_mod_section.h"
#include "page/scholar/scholar_dialogs.h"
#include "page/sync/lan_sync_page_state.h"
#include "page/sync/webdav_settings_page_state.h"
#include "page/task/task_create.h"
#include "platform/desktop_file_picker.h"
#include "platform/url_launcher.h"
#include "services/user_notice.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

#include <QQmlEngine>
#include <QQuickStyle>

// Generated with the QML module. Its object file also holds the module's registration, which
// runs when "Miravet" is first imported; referring to it keeps that object in every binary that
// links the screens statically.
void qml_register_types_Miravet();

namespace {

// The to-do page's pull-to-refresh waits for one WebDAV run; its result shows on the settings row.
QCoro::Task<void> syncWebDavForPull()
{
    QCoro::Task<std::optional<WebDavSyncResult>> run = WebDavSyncService::instance().syncNow();
    co_await std::move(run);
}

}  // namespace

namespace UiSetup {

void applyStyle()
{
    if (QQuickStyle::name() != QLatin1String("Basic")) {
        QQuickStyle::setStyle(QStringLiteral("Basic"));
    }
}

void registerTypes()
{
    static void (*volatile keep)() = &qml_register_types_Miravet;
    Q_UNUSED(keep);
}

void prepare(QQmlEngine& engine)
{
    applyStyle();
    registerTypes();
    // The academic system's timetable asks for captcha codes through the captcha dialog.
    Pmek::setCaptchaPrompt([](QByteArray image, Pmek::Refresher refresh) {
        return ImageCodePortal::show(std::move(image), std::move(refresh));
    });
    // The task services ask their questions through the kit's alert and pick attachments with
    // the program's file picker: the desktop's where it offers one, else the kit's sheet.
    TaskPrompt::install(&KitTaskPrompt::instance());
    // Notices of work without a screen of its own show as the kit's alert with one button.
    UserNotice::install([](const QString& text) { runDetached([text] { return showKitNotice(text); }, kMiravetTag); });
    FilePicker::install(&DesktopFilePicker::instance());
    AttachmentPicker::install(&DesktopAttachmentPicker::instance());
    // Attachments, and the folders exports are shown in, open with the desktop's applications.
    FileOpener::install(&DesktopFileOpener::instance());
    // The settings page's "点击登录" and "重新登录" open the sign-in form.
    OptionHooks::instance()->loginForm = [] { LoginFormState::open(); };
    // Its error row opens the application-error sheet over the root navigator.
    OptionHooks::instance()->showAppErrorSheet = [] {
        ScholarDialogsBridge::instance()->showAppErrorSheet(Navigator::instance()->stackView());
    };
    // The settings page's "关于" row opens the credits page.
    CreditsPageState::installHook();
    // The settings row "专注记录" opens the focus statistics page.
    OptionHooks::instance()->focusStatsPage = [] { runDetached(openFocusStatsPage, QStringLiteral("[focus] stats")); };
    // The settings row "自定义课程代码映射" opens the course-code mapping editor.
    CourseIdMappingEditState::installHook();
    // Its timetable entries write iCalendar files.
    CalendarExport::install();
    // Its feedback text asks the device channel for the device's make and model.
    SettingsModSection::install();
    // Its data rows export and import bundles and import iCalendar files through the file dialog.
    SettingsDataActions::install();
    // Dropped or shared content and the to-do link's new task open the new-task page.
    installTaskCreatePage();
    // Its "课表同步选项" opens the system-calendar sheets.
    CalendarSyncSheets::install();
    // The "全平台同步" row starts the WebDAV service's automatic runs, reads its last result and
    // redraws whenever a run ends.
    OptionHooks* hooks = OptionHooks::instance();
    hooks->webDavStartAutoSync = [] { WebDavSyncService::instance().startAutoSync(); };
    hooks->webDavDescribeLastSync = [] { return WebDavSyncService::describeLastSync(); };
    QObject::connect(&WebDavSyncService::revision(), &HolderBase::changed, hooks,
                     [hooks] { hooks->bumpWebDavSyncRevision(); });
    TaskPullRefresh::setSyncNow(&syncWebDavForPull);
    // Its page: the WebDAV set-up wizard and status.
    WebDavSettingsPageState::installHook();
    // The AI screens: the settings row's page, the compose sheet and the detail page's AI step.
    AiScreens::install();
    // The settings row "局域网同步" opens the LAN sync page.
    LanSyncPageState::installHook();
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}

QUrl rootUrl()
{
    return QmlModule::url(QStringLiteral("page/VelkaroApp.qml"));
}

}  // namespace UiSetup
