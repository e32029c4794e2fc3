/*
 * Supplies the settings rows with values and subtitles and carries out their taps. Slots that must
 * wait wrap the row in a QPointer and start a coroutine through runDetached; after a suspension
 * the coroutine checks that pointer before it touches the interface. Options live in the
 * DatabaseHelper and are not cached here: a write is followed by bump(), whose signal tells the
 * page to read again. Pages and actions provided elsewhere are reached through OptionHooks, and an
 * unset hook leads to a placeholder page or a log entry. QML and C++ share one instance.
 */
#include "page/option/settings_mod_section.h"

#include "database/database_helper.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "engine/channel_registry.h"
#include "engine/engine.h"
#include "mod/ai/ai_config.h"
#include "mod/backup/change_ledger.h"
#include "mod/database_mod_ext.h"
#include "mod/feedback_copy.h"
#include "mod/friendly_error.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_status.h"
#include "model/shared_values.h"
#include "page/option/option_hooks.h"
#include "page/option/option_page_state.h"
#include "page/option/settings_data_actions.h"
#include "platform/desktop_alert_sound_store.h"
#include "platform/desktop_notify.h"
#include "services/diagnostic_log_service.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJSEngine>
#include <QPointer>

#include <exception>
#include <stdexcept>

namespace {

const QString kModSectionConsole = QStringLiteral("[Miravet] settings");

DatabaseHelper* database()
{
    // A lookup that throws and one that finds nothing both come out as null, so callers have a
    // single case to handle and the section also works without a database.
    try {
        return Locator::tryFind<DatabaseHelper>(SharedTags::db);
    } catch (...) {
        return nullptr;
    }
}

// Reads one option through the gateway, or gives `fallback` without one or when the read fails.
template <typename T, typename Read>
T readOption(Read read, T fallback)
{
    // The getters used by the page go through here, so that no exception from the store leaves
    // them. T is deduced from the fallback, which therefore also fixes the type of the result.
    DatabaseHelper* db = database();
    if (!db) {
        return fallback;
    }
    try {
        return read(*db);
    } catch (...) {
        return fallback;
    }
}

// Used when the export or an import has no hook. The tap then shows nothing on screen and leaves
// only this log entry.
void logMissing(const QString& operation)
{
    DiagnosticLogEvent event;
    event.module = QStringLiteral("设置");
    event.operation = operation;
    event.message = QStringLiteral("这个功能还没有接上");
    DiagnosticLogService::instance().record(event);
}

// The data actions' alert: the message in 14-point text.
QCoro::Task<void> showModAlert(QString title, QString message)
{
    const QList<SettingsDataActions::Paragraph> paragraphs{SettingsDataActions::Paragraph{message, 14}};
    const QStringList actions{QStringLiteral("好")};
    const std::optional<int> answer = co_await SettingsDataActions::ask(title, paragraphs, actions, 0);
    Q_UNUSED(answer);
}

// Shows an alert with one "好"; does not wait for it to close.
void modAlert(const QString& title, const QString& message)
{
    // Takes no context and checks none, unlike the three-argument modAlert of the data actions. A
    // caller has to make sure first that its row still exists, as copyFeedbackText does.
    runDetached([title, message] { return showModAlert(title, message); }, kModSectionConsole);
}

// Tells pickOption which option it handles. Its two switches, one that fills the sheet and one
// that stores the choice, must cover the same values.
enum class SheetOption { lead, work, rest };

QCoro::Task<void> pickOption(QPointer<QObject> context, SheetOption which)
{
    QList<int> values;
    QString title;
    QString subtitle;
    int current = 0;
    SettingsModSection* self = SettingsModSection::instance();
    switch (which) {
    case SheetOption::lead:
        values = SettingsModSection::leadChoices();
        title = QStringLiteral("默认提前多久提醒");
        subtitle = QStringLiteral("活动按开始前算，截止按截止前算，提醒型不受影响。");
        current = self->reminderLeadMinutes();
        break;
    case SheetOption::work:
        values = SettingsModSection::workChoices();
        title = QStringLiteral("一段专注多久");
        subtitle = QStringLiteral("默认 60 分钟。到点会自动进入休息。");
        current = self->focusWorkMinutes();
        break;
    case SheetOption::rest:
        values = SettingsModSection::restChoices();
        title = QStringLiteral("每轮休息多久");
        subtitle = QStringLiteral("默认 15 分钟。想连着干可以把休息设成不休息。");
        current = self->focusRestMinutes();
        break;
    }
    QList<BriselSheetOption> options;
    for (int minutes : values) {
        BriselSheetOption option;
        // The two label functions differ at 0: a lead of 0 reads "准时", a rest of 0 reads "不休息".
        option.label = which == SheetOption::lead ? SettingsModSection::leadLabel(minutes)
                                                  : SettingsModSection::focusLabel(minutes);
        option.value = minutes;
        options.append(option);
    }
    const QVariant chosen = co_await showBriselSheet(options, title, QVariant(current), subtitle);
    bool ok = false;
    const int minutes = chosen.toInt(&ok);
    // A dismissed sheet has to be caught here, because toInt() gives 0 for it and 0 is a real
    // choice for lead and rest. Without this test, closing the sheet would store "on time" or "no
    // rest".
    if (!chosen.isValid() || ModalRequest::isNothing(chosen) || !ok) {
        co_return;
    }
    // The database is looked up again after the sheet has closed, not held as a pointer across the
    // wait.
    if (DatabaseHelper* db = database()) {
        switch (which) {
        case SheetOption::lead:
            db->setReminderLeadMinutes(minutes);
            break;
        case SheetOption::work:
            db->setFocusWorkMinutes(minutes);
            break;
        case SheetOption::rest:
            db->setFocusRestMinutes(minutes);
            break;
        }
        // Stamped as it is made, for the merges on other devices.
        ChangeLedger::noteLocalChanges(*db);
    }
    // The choice is stored even when the row has gone meanwhile; only the notice to the page
    // depends on it.
    if (context) {
        SettingsModSection::instance()->bump();
    }
}

QCoro::Task<void> storeAttributeToCourse(bool on)
{
    if (DatabaseHelper* db = database()) {
        co_await DatabaseModExt::setFocusAttributeToCourse(*db, on);
    }
    // Comes after the awaited write, so a row that reads again on this signal finds the new value.
    SettingsModSection::instance()->bump();
}

QCoro::Task<void> openAiSettingsAfterLoad(QPointer<QObject> context)
{
    // The configuration is loaded before the page opens. If the row disappears during the load,
    // nothing is opened, so the page does not turn up over another screen.
    co_await AiConfig::instance().load();
    if (!context) {
        co_return;
    }
    if (const auto& hook = OptionHooks::instance()->aiSettingsPage) {
        hook();
        co_return;
    }
    OptionPageState::openPlaceholder(QStringLiteral("AI 智能助手"));
}

QCoro::Task<void> prepareWebDavTile(QPointer<QObject> context)
{
    // Skips the load when an earlier tile or tap has already done it.
    if (!WebDavConfig::loaded()) {
        co_await WebDavConfig::load();
    }
    if (!context) {
        co_return;
    }
    // Sent whether or not a load was needed, so the tile's subtitle is read again with the
    // configuration in place.
    emit SettingsModSection::instance()->webDavChanged();
    // Automatic sync is started from the tile only when sync is both set up and not paused.
    // Without the hook nothing happens.
    if (WebDavConfig::enabled() && WebDavConfig::isConfigured()) {
        if (const auto& start = OptionHooks::instance()->webDavStartAutoSync) {
            start();
        }
    }
}

QCoro::Task<void> openWebDavAfterLoad(QPointer<QObject> context)
{
    if (!WebDavConfig::loaded()) {
        co_await WebDavConfig::load();
    }
    if (!context) {
        co_return;
    }
    if (const auto& hook = OptionHooks::instance()->webDavSettingsPage) {
        hook();
        co_return;
    }
    OptionPageState::openPlaceholder(QStringLiteral("全平台同步"));
}

QCoro::Task<void> copyFeedbackText(QPointer<QObject> context)
{
    const QString fallback = QStringLiteral("复制没成功，请稍后重试");
    // A failed text build and an absent clipboard meet in this one variable. The second is thrown
    // as an exception by hand, so that both take the same way to the failure alert.
    std::exception_ptr failure;
    try {
        const QString text = co_await FeedbackCopy::build();
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) {
            throw std::runtime_error("no clipboard");
        }
        clipboard->setText(text);
    } catch (...) {
        failure = std::current_exception();
    }
    // Checked only after the copying: the clipboard is filled even if the row is gone, and only
    // the alert is left out.
    if (!context) {
        co_return;
    }
    if (failure) {
        modAlert(QStringLiteral("复制失败"), FriendlyError::shortText(failure, fallback));
        co_return;
    }
    modAlert(QStringLiteral("已复制反馈信息"),
             QStringLiteral("机型、系统版本、App 版本与最近 120 行已脱敏日志已保存进剪贴板。\n\n"
                            "请粘贴到反馈渠道（QQ 群 / 论坛帖 / Gitee Issue），再补上复现步骤即可。\n\n"
                            "日志里的密码、Cookie、学号已自动隐藏。"));
}

QCoro::Task<void> raiseTestAlert(QPointer<QObject> context)
{
    const QString body = QStringLiteral("看到这条就说明桌面通知是通的");
    const QString title = QStringLiteral("Miravet 测试提醒");
    // ding() takes the body first and the title second, the other way round from the alert helpers
    // above.
    const bool shown = co_await DesktopNotify::ding(body, title);
    if (!context) {
        co_return;
    }
    // The toast's fate decides the title: an alert the service skipped is not reported as sent.
    const QString dialogTitle = shown ? QStringLiteral("已发出测试提醒") : QStringLiteral("没能发出测试提醒");
    const QString message = QStringLiteral(
        "如果没听到声音、也没看到右下角弹窗，请检查系统设置里的通知与专注助手，并把 设置 → 数据 → 复制反馈信息 发给开发者。");
    const QStringList actions{QStringLiteral("好")};
    const std::optional<int> answer = co_await showKitAlert(dialogTitle, message, actions, 0, true);
    Q_UNUSED(answer);
}

QCoro::Task<void> announceAlertSound(QPointer<QObject> context)
{
    // The switch is made before anything is awaited, so it holds even if the row goes away. The
    // notification that names the new source is raised afterwards, whether or not the row is still
    // there.
    const DesktopAlertSound sound = DesktopAlertSoundStore::toggle();
    if (context) {
        SettingsModSection::instance()->bump();
    }
    const QString body = SettingsModSection::alertSoundLabel(sound == DesktopAlertSound::voice);
    const QString title = QStringLiteral("音源已切换");
    const bool shown = co_await DesktopNotify::ding(body, title);
    Q_UNUSED(shown);
}

// The device channel has no native side on the desktop; its answer is read all the same, so a
// platform that gains one names the device.
QCoro::Task<std::optional<QVariantMap>> askDeviceChannel()
{
    Engine* engine = Engine::current();
    if (!engine) {
        co_return std::nullopt;
    }
    const QString channel = QStringLiteral("velkaro/device");
    const QString method = QStringLiteral("info");
    const ChannelResult result = co_await engine->channels().invoke(channel, method);
    // Both a failed call and an answer that is no map count as no device information, so toMap()
    // below is only reached with something it can convert.
    if (!result.ok || !result.value.canConvert<QVariantMap>()) {
        co_return std::nullopt;
    }
    co_return result.value.toMap();
}

}  // namespace

// Passes the changes of the underlying objects on as this object's own signals, so the page has to
// watch only this one. webDavChanged has two sources: the configuration itself and the sync
// revision kept in the hooks.
SettingsModSection::SettingsModSection(QObject* parent) : QObject(parent)
{
    connect(&AiConfig::instance(), &AiConfig::revisionChanged, this, &SettingsModSection::aiChanged);
    connect(&WebDavConfig::revision(), &HolderBase::changed, this, &SettingsModSection::webDavChanged);
    connect(OptionHooks::instance(), &OptionHooks::webDavSyncRevisionChanged, this, &SettingsModSection::webDavChanged);
}

SettingsModSection* SettingsModSection::instance()
{
    // Created on the first call and kept without a parent. The constructor reaches for AiConfig,
    // WebDavConfig and OptionHooks, so those are brought up by that first call at the latest.
    static SettingsModSection* section = new SettingsModSection();
    return section;
}

SettingsModSection* SettingsModSection::create(QQmlEngine*, QJSEngine*)
{
    SettingsModSection* section = instance();
    // An object returned from a QML singleton factory would otherwise belong to the engine and be
    // deleted with it, while C++ code goes on using this same instance.
    QJSEngine::setObjectOwnership(section, QJSEngine::CppOwnership);
    return section;
}

void SettingsModSection::install()
{
    // askDeviceChannel looks up Engine::current() each time it runs, so no engine has to exist yet
    // when it is registered here.
    FeedbackCopy::setDeviceInfoSource(&askDeviceChannel);
}

void SettingsModSection::bump()
{
    // The number has no meaning of its own; that it changes is what makes the page read the
    // options again. It is raised before the signal, so listeners already see the new value.
    ++m_revision;
    emit revisionChanged();
}

QList<int> SettingsModSection::leadChoices()
{
    // In minutes, from 0 (on time) to 1440 (one day). leadLabel turns each into its text.
    return {0, 5, 10, 15, 30, 60, 120, 1440};
}

QList<int> SettingsModSection::workChoices()
{
    // Has no 0, unlike the other two lists: focusLabel would call it "不休息", which makes no sense
    // for a focus period.
    return {15, 25, 30, 45, 60, 90, 120};
}

QList<int> SettingsModSection::restChoices()
{
    return {0, 5, 10, 15, 20, 30};
}

QString SettingsModSection::leadLabel(int minutes)
{
    // The order of the tests matters. 0 is divisible by 1440 and would read "提前 0 天", so it goes
    // first. 1440 is divisible by 60 and would read "提前 24 小时", so days go before hours. 90 stays
    // "提前 90 分钟", and 120 becomes "提前 2 小时".
    if (minutes < 1) {
        return QStringLiteral("准时");
    }
    if (minutes % 1440 == 0) {
        return QStringLiteral("提前 %1 天").arg(minutes / 1440);
    }
    if (minutes % 60 != 0) {
        return QStringLiteral("提前 %1 分钟").arg(minutes);
    }
    return QStringLiteral("提前 %1 小时").arg(minutes / 60);
}

QString SettingsModSection::focusLabel(int minutes)
{
    // 0 has to be caught first, as it would otherwise end up as "0 小时". 90 gives "90 分钟" and 120
    // gives "2 小时"; there is no unit above hours.
    if (minutes < 1) {
        return QStringLiteral("不休息");
    }
    if (minutes % 60 != 0) {
        return QStringLiteral("%1 分钟").arg(minutes);
    }
    return QStringLiteral("%1 小时").arg(minutes / 60);
}

int SettingsModSection::reminderLeadMinutes() const
{
    return readOption([](DatabaseHelper& db) { return db.getReminderLeadMinutes(); }, 30);
}

int SettingsModSection::focusWorkMinutes() const
{
    // The fallbacks of 60 here and 15 for the rest are the defaults that the sheets' subtitles in
    // pickOption name, so they have to change together.
    return readOption([](DatabaseHelper& db) { return db.getFocusWorkMinutes(); }, 60);
}

int SettingsModSection::focusRestMinutes() const
{
    return readOption([](DatabaseHelper& db) { return db.getFocusRestMinutes(); }, 15);
}

bool SettingsModSection::focusRestNotify() const
{
    return readOption([](DatabaseHelper& db) { return db.getFocusRestNotify(); }, true);
}

bool SettingsModSection::focusAttributeToCourse() const
{
    return readOption([](DatabaseHelper& db) { return DatabaseModExt::getFocusAttributeToCourse(db); }, true);
}

QString SettingsModSection::alertSoundLabel(bool voice)
{
    return voice ? QStringLiteral("栖荷原声（彩蛋）") : QStringLiteral("系统提示音");
}

QString SettingsModSection::testAlertSubtitle() const
{
    // Read from the store on each call, so after switchAlertSound the bump() is enough to bring
    // the new source into the subtitle.
    const bool voice = DesktopAlertSoundStore::current() == DesktopAlertSound::voice;
    return QStringLiteral("响一下 + 右下角弹窗（当前音源：") + alertSoundLabel(voice) +
           QStringLiteral("）\n长按可切换音源");
}

QString SettingsModSection::aiSubtitle() const
{
    const AiConfig& ai = AiConfig::instance();
    if (ai.isReady()) {
        return QStringLiteral("已启用 · ") + ai.model();
    }
    return QStringLiteral("默认关闭；填自己的 DeepSeek key 后可用");
}

QString SettingsModSection::webDavSubtitle() const
{
    const bool configured = WebDavConfig::isConfigured();
    // The last sync is described only when it will be shown: webDavSubtitleFor ignores that text
    // when sync is not set up or is paused.
    return webDavSubtitleFor(configured, WebDavConfig::provider(), WebDavConfig::enabled(),
                             configured && WebDavConfig::enabled() ? describeLastSync() : QString());
}

QString SettingsModSection::webDavSubtitleFor(bool configured, const QString& provider, bool enabled,
                                              const QString& lastSync)
{
    // Works from its arguments alone, so each case can be tried without a configuration. Not being
    // set up outranks being paused. With an empty provider, sync enabled and the text "还没同步过", the
    // result is "网盘 · 还没同步过".
    if (!configured) {
        return QStringLiteral("手机 / 电脑之间走网盘同步，点这里三步设置好");
    }
    const QString name = provider.isEmpty() ? QStringLiteral("网盘") : provider;
    if (!enabled) {
        return name + QStringLiteral(" · 已暂停，点这里继续");
    }
    return name + QStringLiteral(" · ") + lastSync;
}

QString SettingsModSection::describeLastSync()
{
    // A hook that is set answers for all cases; the wording below is used only without one.
    if (const auto& describe = OptionHooks::instance()->webDavDescribeLastSync) {
        return describe();
    }
    if (!WebDavConfig::isConfigured()) {
        return QStringLiteral("还没设置");
    }
    const std::optional<DateTime>& last = WebDavConfig::lastSyncTime();
    if (!last) {
        return QStringLiteral("还没同步过");
    }
    QString text = formatSyncTime(*last);
    if (!WebDavConfig::lastSummary().isEmpty()) {
        text += QStringLiteral(" · ") + WebDavConfig::lastSummary();
    }
    return text;
}

void SettingsModSection::pickReminderLead(QObject* context)
{
    // The guard is made while the pointer is still known to be valid, because the row may be
    // destroyed while the coroutine waits. The other slots that start a coroutine with a context
    // do the same.
    QPointer<QObject> guard(context);
    runDetached([guard] { return pickOption(guard, SheetOption::lead); }, kModSectionConsole);
}

void SettingsModSection::pickFocusWork(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return pickOption(guard, SheetOption::work); }, kModSectionConsole);
}

void SettingsModSection::pickFocusRest(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return pickOption(guard, SheetOption::rest); }, kModSectionConsole);
}

void SettingsModSection::setFocusRestNotify(bool on)
{
    // Runs directly in the slot, with no coroutine around it, so an exception from the store has
    // to be stopped here before it reaches the caller.
    if (DatabaseHelper* db = database()) {
        try {
            db->setFocusRestNotify(on);
            ChangeLedger::noteLocalChanges(*db);
        } catch (...) {
            // The row shows what the store holds.
        }
    }
    // Also reached when the write failed or there is no database, so the row reads the option
    // again in those cases too.
    bump();
}

void SettingsModSection::setFocusAttributeToCourse(bool on)
{
    // Takes no row, since the value is to be stored whether or not the page stays open.
    runDetached([on] { return storeAttributeToCourse(on); }, kModSectionConsole);
}

void SettingsModSection::openAiSettings(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return openAiSettingsAfterLoad(guard); }, kModSectionConsole);
}

void SettingsModSection::webDavTileCreated(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return prepareWebDavTile(guard); }, kModSectionConsole);
}

void SettingsModSection::openWebDavSettings(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return openWebDavAfterLoad(guard); }, kModSectionConsole);
}

void SettingsModSection::openLanSync()
{
    // Needs neither coroutine nor context: nothing has to be loaded first, so the page opens
    // within the tap.
    if (const auto& hook = OptionHooks::instance()->lanSyncPage) {
        hook();
        return;
    }
    OptionPageState::openPlaceholder(QStringLiteral("局域网同步"));
}

void SettingsModSection::exportData(QObject* context)
{
    // The context goes on as a raw pointer; the hook set by SettingsDataActions::install() wraps
    // it in a QPointer before it starts its work.
    if (const auto& hook = OptionHooks::instance()->exportData) {
        hook(context);
        return;
    }
    logMissing(QStringLiteral("modExportData"));
}

void SettingsModSection::importData(QObject* context)
{
    if (const auto& hook = OptionHooks::instance()->importData) {
        hook(context);
        return;
    }
    logMissing(QStringLiteral("modImportData"));
}

void SettingsModSection::copyFeedback(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return copyFeedbackText(guard); }, kModSectionConsole);
}

void SettingsModSection::importIcal(QObject* context)
{
    if (const auto& hook = OptionHooks::instance()->importIcal) {
        hook(context);
        return;
    }
    logMissing(QStringLiteral("modImportIcal"));
}

void SettingsModSection::openFocusStats()
{
    if (const auto& hook = OptionHooks::instance()->focusStatsPage) {
        hook();
        return;
    }
    OptionPageState::openPlaceholder(QStringLiteral("专注记录"));
}

void SettingsModSection::testAlert(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return raiseTestAlert(guard); }, kModSectionConsole);
}

void SettingsModSection::switchAlertSound(QObject* context)
{
    QPointer<QObject> guard(context);
    runDetached([guard] { return announceAlertSound(guard); }, kModSectionConsole);
}
