/*
 * Reads stored settings and service state for the page's texts, and carries the user's actions
 * back to them. An action that must wait starts a coroutine through detachWebDavWork(); those that
 * touch the page hold it by a weak pointer and ask stillShown() again after waiting, before they
 * write to it. The page's fields are changed first and rebuild() is called last, because one
 * changed() signal redraws nearly everything. The outcome in m_check links the steps: a passing
 * test opens the way to finish(), which stores the account, switches the service on and runs a
 * first sync.
 */
#include "page/sync/webdav_settings_page_state.h"

#include "design/kit_alert.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/still_shown.h"
#include "http/network_failure_text.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_files.h"
#include "mod/sync/webdav_status.h"
#include "mod/sync/webdav_sync_service.h"
#include "page/option/option_hooks.h"
#include "platform/url_launcher.h"
#include "utils/run_detached.h"

#include <QQuickItem>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <memory>

namespace {

const QString kWebDavPageConsole = QStringLiteral("[Miravet] webdav settings");

using WebDavPageRef = QPointer<WebDavSettingsPageState>;

// Takes a function that makes the task, not the task itself. The lambdas passed in are no
// coroutines: they call one whose parameters are copied into its own frame, so their captures need
// not outlive the call.
void detachWebDavWork(std::function<QCoro::Task<void>()> operation)
{
    runDetached(std::move(operation), kWebDavPageConsole);
}

// The failure of a self-check that ended without an answer (a time-out, a broken connection),
// in the program's words; the transport's go to the diagnostic log.
QString webDavFailureText(const std::exception_ptr& error)
{
    return NetworkFailureText::report(QStringLiteral("WebDAV"), error);
}

// These words are the values the statusKind property promises to QML, so renaming one means
// changing the page as well.
const char* kindName(SyncStatusKind kind)
{
    switch (kind) {
    case SyncStatusKind::never:
        return "never";
    case SyncStatusKind::ok:
        return "ok";
    case SyncStatusKind::syncing:
        return "syncing";
    case SyncStatusKind::failed:
        return "failed";
    case SyncStatusKind::paused:
        return "paused";
    }
    // Reached only by a value outside the enumerators; it then reads as "never".
    return "never";
}

}  // namespace

WebDavSettingsPageState::WebDavSettingsPageState(QObject* parent) : QObject(parent)
{
    // A first value for the switch; the settings may not be loaded yet, so _load() reads it again.
    m_autoSync = WebDavConfig::enabled();
    connect(&WebDavConfig::revision(), &HolderBase::changed, this, &WebDavSettingsPageState::rebuild);
    connect(&WebDavSyncService::revision(), &HolderBase::changed, this, &WebDavSettingsPageState::rebuild);
}

WebDavSettingsPageState::~WebDavSettingsPageState() = default;

QQuickItem* WebDavSettingsPageState::open()
{
    const QUrl page = QmlModule::url(QStringLiteral("page/sync/WebDavSettingsPage.qml"));
    return Navigator::instance()->push(appPageRoute(page));
}

void WebDavSettingsPageState::installHook()
{
    // The hook captures no page, so it stays usable however often pages come and go.
    OptionHooks::instance()->webDavSettingsPage = [] { open(); };
}

// --- What the page shows ---

QString WebDavSettingsPageState::stepName() const
{
    switch (m_step) {
    case Step::choose:
        return QStringLiteral("choose");
    case Step::account:
        return QStringLiteral("account");
    case Step::done:
        return QStringLiteral("done");
    }
    return QStringLiteral("choose");
}

QVariantList WebDavSettingsPageState::providers()
{
    // The rows keep the order of WebDavProvider::all(), so a row's position here is the index that
    // pickProvider() takes and providerIndex() returns.
    QVariantList rows;
    for (const WebDavProvider& row : WebDavProvider::all()) {
        rows.append(QVariantMap{{QStringLiteral("name"), row.name}, {QStringLiteral("urlTemplate"), row.urlTemplate}});
    }
    return rows;
}

int WebDavSettingsPageState::providerIndex() const
{
    // A chosen provider that is not in the list also gives -1, the answer of indexOf(), and so
    // looks like an address of the user's own.
    return m_provider ? int(WebDavProvider::all().indexOf(*m_provider)) : -1;
}

QString WebDavSettingsPageState::accountHeader() const
{
    const QString head = QStringLiteral("第 2 步 / 共 3 步 · ");
    return m_provider ? head + m_provider->name + QStringLiteral(" 的账号") : head + QStringLiteral("填账号");
}

QString WebDavSettingsPageState::accountFooter() const
{
    QString text = QStringLiteral("这里要填的是【应用密码】，不是登录密码。\n"
                                  "应用密码是专门给第三方程序用的，随时可以单独删掉，泄露了也不影响你的账号。\n\n");
    if (m_provider) {
        text += m_provider->usernameHint + QStringLiteral("\n\n");
    }
    return text + QStringLiteral("Miravet 只把这组账号存在本机（密码存系统密钥库），不会上传给任何人。");
}

QString WebDavSettingsPageState::urlPlaceholder()
{
    // value(0) gives a default-made provider when the list is empty, where at(0) would fail.
    return WebDavProvider::all().value(0).urlTemplate;
}

QString WebDavSettingsPageState::usernameLabel() const
{
    return m_provider && m_provider->usernameIsEmail ? QStringLiteral("用户名（邮箱）") : QStringLiteral("用户名");
}

QString WebDavSettingsPageState::usernamePlaceholder() const
{
    if (!m_provider) {
        return QStringLiteral("登录名");
    }
    return m_provider->usernameIsEmail ? QStringLiteral("注册邮箱") : QStringLiteral("用户名");
}

QString WebDavSettingsPageState::helpRow() const
{
    if (!m_provider) {
        return QString();
    }
    // "link" appears under the same condition that lets _openPasswordPage() launch the browser; a
    // provider without a help address gets the written hint instead.
    return m_provider->helpUrl.isEmpty() ? QStringLiteral("info") : QStringLiteral("link");
}

QString WebDavSettingsPageState::passwordHint() const
{
    return m_provider ? m_provider->passwordHint : QString();
}

QString WebDavSettingsPageState::testSubtitle() const
{
    return m_check ? m_check->message : QStringLiteral("还没测过");
}

QString WebDavSettingsPageState::saveSubtitle() const
{
    return checkOk() ? QStringLiteral("点了就完成，并立刻同步一次") : QStringLiteral("建议先点上面的\"测试连接\"");
}

bool WebDavSettingsPageState::running() const
{
    // Joins the page's own operations with the runs the service starts by itself, so the status
    // screen shows both.
    return m_busy || WebDavSyncService::instance().running();
}

namespace {

// Builds the whole status anew for each getter that asks. The switch is passed in from the page,
// so the status follows a tap at once, before the service has finished switching.
SyncStatusView statusOf(bool autoSync, bool running)
{
    return describeSyncStatus(autoSync, WebDavConfig::lastFailed(), WebDavConfig::lastSummary(),
                              WebDavConfig::lastSyncTime(), running);
}

}  // namespace

QString WebDavSettingsPageState::statusKind() const
{
    return QString::fromLatin1(kindName(statusOf(m_autoSync, running()).kind));
}

QString WebDavSettingsPageState::statusTitle() const
{
    return statusOf(m_autoSync, running()).title;
}

QString WebDavSettingsPageState::statusTime() const
{
    return statusOf(m_autoSync, running()).time;
}

QString WebDavSettingsPageState::statusDetail() const
{
    return statusOf(m_autoSync, running()).detail;
}

QString WebDavSettingsPageState::accountName() const
{
    // The stored name wins over the chosen row; the row only counts while nothing is stored, and
    // without a row the self-hosted name is used.
    if (!WebDavConfig::provider().isEmpty()) {
        return WebDavConfig::provider();
    }
    return m_provider ? m_provider->name : QString::fromUtf8(WebDavConfig::kSelfHosted);
}

QString WebDavSettingsPageState::pillText() const
{
    return m_autoSync ? QStringLiteral("自动同步中") : QStringLiteral("已暂停");
}

// Works only from its two figures, so the four traffic getters agree as long as the stored figures
// do not move between them.
WebDavSettingsPageState::Traffic WebDavSettingsPageState::trafficOf(std::int64_t up, std::int64_t down)
{
    Traffic t;
    // An upload beyond the allowance leaves 0, not a negative remainder that would show up in the
    // note.
    const std::int64_t left = std::max<std::int64_t>(0, kMonthlyAllowance - up);
    // Strictly less: with 838860800 bytes uploaded exactly 104857600 remain and there is no
    // warning yet; one byte more brings it.
    t.warning = left < kWarningRemainder;
    t.usage = WebDavFiles::formatBytes(up) + QStringLiteral(" / ") + WebDavFiles::formatBytes(kMonthlyAllowance);
    double fraction = std::clamp(double(up) / double(kMonthlyAllowance), 0.0, 1.0);
    // 9437184 bytes are 0.01 of the allowance and are drawn as 0.03, while 0 bytes stay at 0 and
    // leave the bar empty.
    if (fraction > 0 && fraction < kMinimumSliver) {
        fraction = kMinimumSliver;
    }
    t.fraction = fraction;
    t.note = t.warning ? QStringLiteral("本月上传额度快用完了（还剩 ") + WebDavFiles::formatBytes(left) +
                             QStringLiteral("），到 900MB 会暂停传附件")
                       : QStringLiteral("本月已下载 ") + WebDavFiles::formatBytes(down) +
                             QStringLiteral(" · 坚果云免费版每月上传 1GB，这里留了余量（到 900MB 停）");
    return t;
}

QString WebDavSettingsPageState::trafficUsage() const
{
    return trafficOf(WebDavConfig::monthUpload(), WebDavConfig::monthDownload()).usage;
}

double WebDavSettingsPageState::trafficFraction() const
{
    return trafficOf(WebDavConfig::monthUpload(), WebDavConfig::monthDownload()).fraction;
}

bool WebDavSettingsPageState::trafficWarning() const
{
    return trafficOf(WebDavConfig::monthUpload(), WebDavConfig::monthDownload()).warning;
}

QString WebDavSettingsPageState::trafficNote() const
{
    return trafficOf(WebDavConfig::monthUpload(), WebDavConfig::monthDownload()).note;
}

QString WebDavSettingsPageState::autoSyncSubtitle() const
{
    return m_autoSync ? QStringLiteral("改动后上传，启动时检查，每 3 分钟问一次") : QStringLiteral("已暂停，只能手动同步");
}

QString WebDavSettingsPageState::fileSyncSubtitle() const
{
    return m_fileSync ? QStringLiteral("照片、PPT 这些也会传（超过 50MB 或超出本月额度就不传）")
                      : QStringLiteral("关闭时只同步附件信息（名字/大小），文件本体不传");
}

QString WebDavSettingsPageState::accountRowTitle() const
{
    return accountName() + QStringLiteral(" · ") + WebDavConfig::username();
}

QString WebDavSettingsPageState::accountRowSubtitle() const
{
    return WebDavConfig::url();
}

void WebDavSettingsPageState::rebuild()
{
    // The counter gives QML a value that differs after each redraw. The three text fields are not
    // covered by changed(); they have signals of their own.
    ++m_revision;
    emit changed();
}

// Sends no signal, so the caller must call rebuild() afterwards. Leaving out the text clears the
// label of the operation that ended.
void WebDavSettingsPageState::setBusy(bool busy, const QString& text)
{
    m_busy = busy;
    m_busyText = text;
}

// Unlike editUrl(), this keeps the last test's outcome and does not redraw; the caller does both
// as needed. The comparison keeps an unchanged text from being signalled again.
void WebDavSettingsPageState::fillUrl(const QString& text)
{
    if (text != m_url) {
        m_url = text;
        emit urlTextChanged();
    }
}

void WebDavSettingsPageState::fillUsername(const QString& text)
{
    if (text != m_username) {
        m_username = text;
        emit usernameTextChanged();
    }
}

void WebDavSettingsPageState::fillPassword(const QString& text)
{
    if (text != m_password) {
        m_password = text;
        emit passwordTextChanged();
    }
}

// --- Opening ---

void WebDavSettingsPageState::start()
{
    // A second call while the page is shown must not load again, as that would put the stored
    // address and username over what the user has typed.
    if (m_shown) {
        return;
    }
    // Set before the load starts, because the load drops its result for a page that is not shown.
    m_shown = true;
    const WebDavPageRef self(this);
    detachWebDavWork([self] { return _load(self); });
}

void WebDavSettingsPageState::stop()
{
    m_shown = false;
}

QCoro::Task<void> WebDavSettingsPageState::_load(WebDavPageRef self)
{
    if (!WebDavConfig::loaded()) {
        QCoro::Task<> loading = WebDavConfig::load();
        co_await std::move(loading);
    }
    // The page may have been closed or destroyed during the wait, so self must not be used before
    // this check.
    if (!stillShown(self)) {
        co_return;
    }
    // The constructor may have read the switch before the settings were loaded; from here on the
    // stored values are known.
    self->m_autoSync = WebDavConfig::enabled();
    self->m_fileSync = WebDavConfig::fileSyncEnabled();
    self->fillUrl(WebDavConfig::url());
    self->fillUsername(WebDavConfig::username());
    // An account already stored skips the wizard. The provider is found again from the address,
    // and the password field stays empty, so a new test from the account step needs the password
    // typed again.
    if (WebDavConfig::isConfigured()) {
        self->m_provider = WebDavProvider::match(WebDavConfig::url());
        self->m_step = Step::done;
    }
    self->rebuild();
}

// --- Steps 1 and 2 ---

void WebDavSettingsPageState::pickProvider(int index)
{
    const QList<WebDavProvider>& rows = WebDavProvider::all();
    // Any index outside the list, -1 included, means an address of the user's own; 0 picks the
    // first row.
    _pickProvider(index >= 0 && index < rows.size() ? std::optional<WebDavProvider>(rows[index]) : std::nullopt);
}

void WebDavSettingsPageState::_pickProvider(std::optional<WebDavProvider> provider)
{
    m_provider = std::move(provider);
    // Picking a row replaces the address even if the user had edited it, and no provider empties
    // it. Username and password are kept.
    fillUrl(m_provider ? m_provider->urlTemplate : QString());
    // The old outcome belonged to the previous address; without it saveEnabled() is false again.
    m_check.reset();
    m_step = Step::account;
    rebuild();
}

void WebDavSettingsPageState::editUrl(const QString& text)
{
    // A text equal to the stored one is no edit. If the field reports back what fillUrl() put
    // there, the test's outcome survives.
    if (text == m_url) {
        return;
    }
    m_url = text;
    emit urlTextChanged();
    m_check.reset();
    rebuild();
}

void WebDavSettingsPageState::editUsername(const QString& text)
{
    if (text == m_username) {
        return;
    }
    m_username = text;
    emit usernameTextChanged();
    // Runs after the typed text was stored and signalled: "ABC" is first signalled as typed, then
    // replaced by "abc" with a second signal when the provider wants lower case.
    _onUsernameChanged();
    m_check.reset();
    rebuild();
}

void WebDavSettingsPageState::editPassword(const QString& text)
{
    if (text == m_password) {
        return;
    }
    m_password = text;
    emit passwordTextChanged();
    m_check.reset();
    rebuild();
}

void WebDavSettingsPageState::_onUsernameChanged()
{
    if (!m_provider || !m_provider->lowercaseUsername) {
        return;
    }
    const QString lower = m_username.toLower();
    // Nothing is signalled for a name already in lower case, so the caret is left where it is.
    if (lower != m_username) {
        // The field follows and puts the caret at the end.
        fillUsername(lower);
    }
}

void WebDavSettingsPageState::toggleObscurePassword()
{
    m_obscurePassword = !m_obscurePassword;
    rebuild();
}

void WebDavSettingsPageState::openPasswordPage()
{
    _openPasswordPage();
}

void WebDavSettingsPageState::_openPasswordPage()
{
    if (!m_provider || m_provider->helpUrl.isEmpty()) {
        return;
    }
    if (!UrlLauncher::launch(QUrl(m_provider->helpUrl))) {
        // The failure borrows the line of the test's outcome. It replaces an earlier pass too, so
        // saving then needs a new test.
        m_check = WebDavCheck{false, QStringLiteral("打不开浏览器，请手动到网页版里生成应用密码")};
        rebuild();
    }
}

// --- Step 3 ---

void WebDavSettingsPageState::test()
{
    const WebDavPageRef self(this);
    detachWebDavWork([self] { return _test(self); });
}

QCoro::Task<void> WebDavSettingsPageState::_test(WebDavPageRef self)
{
    if (!stillShown(self) || self->m_busy) {
        co_return;
    }
    const QString url = WebDavConfig::normalizeUrl(self->m_url);
    // Checked on the normalized address, before anything is sent, so a template picked but not
    // filled in costs no request.
    if (WebDavConfig::looksLikeTemplate(url)) {
        self->m_check = WebDavCheck{false, QStringLiteral("请先把地址换成你自己的（现在是示例地址）")};
        self->rebuild();
        co_return;
    }
    // Trimmed before the checks below, so a field holding only spaces counts as empty.
    const QString username = self->m_username.trimmed();
    const QString password = self->m_password.trimmed();
    if (username.isEmpty()) {
        self->m_check = WebDavCheck{false, QStringLiteral("用户名还没填")};
        self->rebuild();
        co_return;
    }
    if (password.isEmpty()) {
        self->m_check = WebDavCheck{false, QStringLiteral("应用密码还没填")};
        self->rebuild();
        co_return;
    }
    // Set before the first wait, so a second tap meanwhile ends at the busy check above.
    self->setBusy(true, QStringLiteral("正在连接…"));
    self->m_check.reset();
    self->rebuild();

    // The client and the check live in this frame until the test ends, page or no page.
    auto client = std::make_unique<WebDavClient>(url, username, password);
    client->setTimeouts(kTestTimeout, kTestTimeout);
    WebDavSync probe(*client, QString::fromLatin1(kProbeDevice));
    WebDavCheck result;
    try {
        QCoro::Task<WebDavCheck> checking = probe.selfCheck();
        result = co_await std::move(checking);
    } catch (...) {
        // The first request may fail without an answer (a time-out); the test still ends.
        result = WebDavCheck{false, QStringLiteral("自检失败：") + webDavFailureText(std::current_exception())};
    }
    if (!stillShown(self)) {
        co_return;
    }
    self->setBusy(false);
    self->m_check = result;
    // Written back as the check used them; not a user's edit, so the outcome stays.
    self->fillUrl(url);
    self->fillUsername(client->username());
    self->rebuild();
}

void WebDavSettingsPageState::finish()
{
    // Needs a passing test and no operation under way; otherwise the tap does nothing.
    if (!saveEnabled()) {
        return;
    }
    const WebDavPageRef self(this);
    detachWebDavWork([self] { return _finish(self); });
}

QCoro::Task<void> WebDavSettingsPageState::_finish(WebDavPageRef self)
{
    if (!stillShown(self) || self->m_busy) {
        co_return;
    }
    self->setBusy(true, QStringLiteral("正在保存…"));
    self->rebuild();
    // Copied before the first wait: the fields can change, or the page can go, while the account
    // is being stored.
    const QString url = self->m_url;
    const QString username = self->m_username;
    const QString password = self->m_password;
    const QString provider = self->m_provider ? self->m_provider->name : QString::fromUtf8(WebDavConfig::kSelfHosted);
    {
        QCoro::Task<> saving = WebDavConfig::save(url, username, password, provider);
        co_await std::move(saving);
    }
    {
        // Switched on only once the save is complete, so the service starts with the new account
        // in place.
        QCoro::Task<void> enabling = WebDavSyncService::instance().setEnabled(true);
        co_await std::move(enabling);
    }
    // If the page has gone, the account stays stored and auto sync stays on; only the first sync
    // below is left out.
    if (!stillShown(self)) {
        co_return;
    }
    self->m_autoSync = true;
    // Must come before _syncNow() below, which returns at once while the page is busy.
    self->setBusy(false);
    self->m_step = Step::done;
    self->rebuild();
    QCoro::Task<void> syncing = _syncNow(self);
    co_await std::move(syncing);
}

// --- The status screen ---

void WebDavSettingsPageState::syncNow()
{
    const WebDavPageRef self(this);
    detachWebDavWork([self] { return _syncNow(self); });
}

QCoro::Task<void> WebDavSettingsPageState::_syncNow(WebDavPageRef self)
{
    if (!stillShown(self) || self->m_busy) {
        co_return;
    }
    self->setBusy(true, QStringLiteral("正在同步…"));
    self->m_message.clear();
    self->rebuild();
    // Three endings are kept apart: a failure text, a result, or neither when the service gives
    // back no result because nothing ran.
    std::optional<WebDavSyncResult> result;
    std::optional<QString> failure;
    // Caught here so that the code below still clears busy and shows the reason; otherwise the
    // page would stay locked.
    try {
        QCoro::Task<std::optional<WebDavSyncResult>> syncing = WebDavSyncService::instance().syncNow();
        result = co_await std::move(syncing);
    } catch (...) {
        failure = QStringLiteral("同步失败：") + webDavFailureText(std::current_exception());
    }
    if (!stillShown(self)) {
        co_return;
    }
    self->setBusy(false);
    if (failure) {
        self->m_message = *failure;
        self->m_messageIsError = true;
    } else if (result) {
        self->m_message = result->message;
        self->m_messageIsError = result->failed;
    } else {
        self->m_message = QStringLiteral("还没设置好，同步没跑");
        self->m_messageIsError = true;
    }
    self->rebuild();
}

namespace {

// Takes no page, so the switch is carried through even when the page closes right after the tap.
QCoro::Task<void> switchAutoSync(bool on)
{
    QCoro::Task<void> switching = WebDavSyncService::instance().setEnabled(on);
    co_await std::move(switching);
}

QCoro::Task<void> switchFileSync(WebDavPageRef self, bool on)
{
    QCoro::Task<> storing = WebDavConfig::setFileSyncEnabled(on);
    // Stored before the sync starts, so that run already works with files included. Switching off
    // stores the setting and starts no run.
    co_await std::move(storing);
    if (on) {
        // _syncNow() does its own checks: with the page gone or busy, the setting is stored but no
        // run follows.
        QCoro::Task<void> syncing = WebDavSettingsPageState::_syncNow(self);
        co_await std::move(syncing);
    }
}

}  // namespace

void WebDavSettingsPageState::setAutoSync(bool on)
{
    // The page shows the new position straight away; the service follows in the background.
    m_autoSync = on;
    rebuild();
    detachWebDavWork([on] { return switchAutoSync(on); });
}

void WebDavSettingsPageState::setFileSync(bool on)
{
    m_fileSync = on;
    rebuild();
    const WebDavPageRef self(this);
    detachWebDavWork([self, on] { return switchFileSync(self, on); });
}

void WebDavSettingsPageState::openAccount()
{
    // The last outcome is kept: right after finish() the account can be saved again without a
    // test, while an account loaded from the store must be tested first.
    m_step = Step::account;
    rebuild();
}

void WebDavSettingsPageState::confirmDisconnect()
{
    if (m_busy) {
        return;
    }
    const WebDavPageRef self(this);
    detachWebDavWork([self] { return _disconnect(self); });
}

QCoro::Task<void> WebDavSettingsPageState::_disconnect(WebDavPageRef self)
{
    // Asked again although confirmDisconnect() has checked, since the task can also be awaited
    // directly.
    if (!stillShown(self) || self->m_busy) {
        co_return;
    }
    const QString title = QStringLiteral("断开同步？");
    const QString content = QStringLiteral("只是本机不再同步，网盘上已经存着的数据不会删。\n下次重新填一遍账号还能接着用。");
    const QStringList actions{QStringLiteral("取消"), QStringLiteral("断开")};
    const QList<int> destructive{1};
    QCoro::Task<std::optional<int>> asking = showKitAlert(title, content, actions, 0, true, destructive);
    const std::optional<int> answer = co_await std::move(asking);
    // A dialog closed without a choice gives an empty optional, which also differs from 1, so only
    // the second button disconnects.
    if (answer != 1) {
        co_return;
    }
    QCoro::Task<> clearing = WebDavConfig::clear();
    co_await std::move(clearing);
    // The account is already forgotten at this point; a page that has gone merely misses the reset
    // below.
    if (!stillShown(self)) {
        co_return;
    }
    self->m_autoSync = false;
    self->m_check.reset();
    self->m_message.clear();
    // All three fields are emptied, so neither the old address nor a typed password is left when
    // the wizard starts over at the first step.
    self->fillUrl(QString());
    self->fillUsername(QString());
    self->fillPassword(QString());
    self->m_provider.reset();
    self->m_step = Step::choose;
    self->rebuild();
}
