/*
 * Drives the LAN sync page: it keeps the step, the busy flag, the typed texts and the conflict
 * count, and reads the rest from the server and client singletons on demand. Their revisions and
 * the navigator's depth lead to rebuild, whose changed signal makes QML read the getters again.
 * Hosting, pairing and syncing each run as a detached coroutine that sets busy, awaits the work,
 * gives up if the page is no longer shown, then clears busy and reports. start must run before
 * message can show an alert, and stop silences it again.
 */
#include "page/sync/lan_sync_page_state.h"

#include "design/kit_alert.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/still_shown.h"
#include "http/described_error.h"
#include "http/network_failure_text.h"
#include "mod/backup/lan_sync_conflict_store.h"
#include "mod/sync/lan_sync_client.h"
#include "mod/sync/lan_sync_server.h"
#include "page/option/option_hooks.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickItem>

#include <exception>

namespace {

const QString kLanPageConsole = QStringLiteral("[lan] page");
const QString kUnknown = QStringLiteral("未知原因");

using LanPageRef = QPointer<LanSyncPageState>;

LanSyncServer& server()
{
    return LanSyncServer::instance();
}

LanSyncClient& client()
{
    return LanSyncClient::instance();
}

// The texts are taken by value so that they live in the coroutine while the alert is open. The
// chosen index is dropped, as there is one button.
QCoro::Task<void> showMessage(QString title, QString text)
{
    QCoro::Task<std::optional<int>> asking = showKitAlert(title, text, {QStringLiteral("好")}, 0, false);
    co_await std::move(asking);
}

void detachLanWork(std::function<QCoro::Task<void>()> operation)
{
    runDetached(std::move(operation), kLanPageConsole);
}

// The text of a failure that reached the page instead of a result, in the program's words; the
// detail goes to the diagnostic log.
QString lanFailureText(const std::exception_ptr& failure)
{
    return NetworkFailureText::report(QStringLiteral("LAN"), failure);
}

}  // namespace

LanSyncPageState::LanSyncPageState(QObject* parent) : QObject(parent)
{
    connect(&LanSyncServer::revision(), &HolderBase::changed, this, &LanSyncPageState::rebuild);
    connect(&LanSyncClient::revision(), &HolderBase::changed, this, &LanSyncPageState::rebuild);
    // Back from a page pushed over this one (the conflicts page): the count is read again.
    connect(Navigator::instance(), &Navigator::depthChanged, this, &LanSyncPageState::rebuild);
    // Set without a signal, since nothing can be connected to the object during its construction.
    m_conflictCount = int(LanSyncConflictStore::load().size());
}

LanSyncPageState::~LanSyncPageState() = default;

QQuickItem* LanSyncPageState::open()
{
    const QUrl page = QmlModule::url(QStringLiteral("page/sync/LanSyncPage.qml"));
    return Navigator::instance()->push(appPageRoute(page));
}

void LanSyncPageState::installHook()
{
    OptionHooks::instance()->lanSyncPage = [] { open(); };
}

QString LanSyncPageState::stepName() const
{
    switch (m_step) {
    // Leaves the switch for the return at the end, which also serves a value outside the enum.
    case Step::choose:
        break;
    case Step::hosting:
        return QStringLiteral("hosting");
    case Step::connecting:
        return QStringLiteral("connecting");
    }
    return QStringLiteral("choose");
}

bool LanSyncPageState::serverRunning() const
{
    return server().isRunning();
}

QString LanSyncPageState::url() const
{
    return server().url().value_or(QString());
}

QString LanSyncPageState::pairingCode() const
{
    return server().isRunning() ? server().pairingCode() : QString();
}

QString LanSyncPageState::hostingTitle() const
{
    // The hosting step can be on show without a running server: _startHosting enters it even when
    // the server reports an error, and the title and hostingLine then tell of the failure.
    return serverRunning() ? QStringLiteral("正在等待连接") : QStringLiteral("没有开起来");
}

QString LanSyncPageState::hostingLine() const
{
    if (serverRunning()) {
        return QStringLiteral("在另一台设备上点「连接设备」，把下面的地址与配对码填进去");
    }
    return server().error().value_or(kUnknown);
}

QString LanSyncPageState::formatSyncTime(const DateTime& time)
{
    // Pads to two digits, so 5 March 2024, 9:07 reads "2024-03-05 09:07".
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(QString::number(time.year()), two(time.month()), two(time.day()), two(time.hour()), two(time.minute()));
}

QString LanSyncPageState::lastSyncLine() const
{
    const std::optional<DateTime>& at = server().lastSyncAt();
    if (!at) {
        return QString();
    }
    return server().lastSummary() + QStringLiteral(" · ") + formatSyncTime(*at);
}

bool LanSyncPageState::paired() const
{
    return client().isPaired();
}

QString LanSyncPageState::pairedCaption() const
{
    return QStringLiteral("已连接 · ") + client().peerAddress().value_or(QString());
}

QString LanSyncPageState::autoSyncLine() const
{
    return client().autoSync() ? QStringLiteral("本机一有改动（新增/修改待办）就自动推给对方，并每分钟拉一次")
                               : QStringLiteral("已关闭：只能手动点上面的「双向同步」");
}

QString LanSyncPageState::clientError() const
{
    return client().error().value_or(QString());
}

void LanSyncPageState::setAddressText(const QString& text)
{
    // Setting the same text emits nothing, which keeps a two-way binding with the input field from
    // looping.
    if (text == m_addressText) {
        return;
    }
    m_addressText = text;
    emit addressTextChanged();
}

void LanSyncPageState::setCodeText(const QString& text)
{
    if (text == m_codeText) {
        return;
    }
    m_codeText = text;
    emit codeTextChanged();
}

QString LanSyncPageState::addressPlaceholder()
{
    return QStringLiteral("例如 192.168.1.5:8686");
}

void LanSyncPageState::rebuild()
{
    m_conflictCount = int(LanSyncConflictStore::load().size());
    // Emitted even when the count is the same, because the signal stands for the server and client
    // state behind the getters as well.
    emit changed();
}

void LanSyncPageState::setBusy(bool busy)
{
    m_busy = busy;
    rebuild();
}

void LanSyncPageState::message(const QString& title, const QString& text)
{
    // Work may end after stop; its result then raises no alert over another page.
    if (!m_shown) {
        return;
    }
    detachLanWork([title, text] { return showMessage(title, text); });
}

void LanSyncPageState::start()
{
    m_shown = true;
    // Leaving the page does not stop the server, as stop only clears m_shown. A page opened while
    // it runs therefore begins at the hosting step.
    if (server().isRunning()) {
        m_step = Step::hosting;
    }
    rebuild();
    // Runs after the first rebuild, so the page is drawn without waiting for the client to load.
    detachLanWork([self = LanPageRef(this)] { return opening(self); });
}

void LanSyncPageState::stop()
{
    m_shown = false;
}

QCoro::Task<void> LanSyncPageState::opening(LanPageRef self)
{
    QCoro::Task<> loading = client().load();
    co_await std::move(loading);
    if (!stillShown(self)) {
        co_return;
    }
    // With no known peer, the address field keeps its text.
    if (const std::optional<QString>& address = client().peerAddress()) {
        self->setAddressText(*address);
    }
    // setAddressText announces the address alone; the pairing getters need changed to be read
    // again after the load.
    self->rebuild();
}

void LanSyncPageState::startHosting()
{
    // A tap during a running operation is dropped, not queued. The three actions below follow the
    // same rule.
    if (m_busy) {
        return;
    }
    detachLanWork([self = LanPageRef(this)] { return _startHosting(self); });
}

void LanSyncPageState::stopHosting()
{
    if (m_busy) {
        return;
    }
    detachLanWork([self = LanPageRef(this)] { return _stopHosting(self); });
}

void LanSyncPageState::connectPeer()
{
    if (m_busy) {
        return;
    }
    detachLanWork([self = LanPageRef(this)] { return _connect(self); });
}

void LanSyncPageState::syncBothWays()
{
    if (m_busy) {
        return;
    }
    detachLanWork([self = LanPageRef(this)] { return _syncBothWays(self); });
}

// Static and given a QPointer, because the page state may be destroyed while the coroutine is
// suspended and `this` would then dangle. The other detached operations on the page are built the
// same way.
QCoro::Task<void> LanSyncPageState::_startHosting(LanPageRef self)
{
    if (!self) {
        co_return;
    }
    self->setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> starting = server().start();
        co_await std::move(starting);
    } catch (...) {
        // Held rather than handled here, so that success and failure both pass the stillShown test
        // before the page is touched.
        failure = std::current_exception();
    }
    if (!stillShown(self)) {
        co_return;
    }
    if (failure) {
        // The server could not say why in its own words: the page stays where it was.
        self->setBusy(false);
        self->message(QStringLiteral("打不开"), lanFailureText(failure));
        co_return;
    }
    // Reached whenever start did not throw, even if the server has an error to report. The page
    // then moves to the hosting step and the alert below repeats the server's own words, whereas a
    // thrown failure leaves the step unchanged.
    self->m_step = Step::hosting;
    self->setBusy(false);
    if (const std::optional<QString>& error = server().error()) {
        self->message(QStringLiteral("打不开"), *error);
    }
}

QCoro::Task<void> LanSyncPageState::_stopHosting(LanPageRef self)
{
    if (!self) {
        co_return;
    }
    self->setBusy(true);
    std::exception_ptr failure;
    try {
        QCoro::Task<> stopping = server().stop();
        co_await std::move(stopping);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self)) {
        co_return;
    }
    self->setBusy(false);
    if (failure) {
        self->message(QStringLiteral("停止失败"), lanFailureText(failure));
        co_return;
    }
    // Changed only after a stop that did not throw; setBusy has already redrawn with the old step,
    // so another rebuild is needed.
    self->m_step = Step::choose;
    self->rebuild();
}

QCoro::Task<void> LanSyncPageState::_connect(LanPageRef self)
{
    if (!self) {
        co_return;
    }
    self->setBusy(true);
    // Both texts are copied before the await, so typing during the pairing does not alter the
    // attempt.
    const QString address = self->m_addressText;
    const QString code = self->m_codeText;
    bool ok = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> pairing = client().pair(address, code);
        ok = co_await std::move(pairing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self)) {
        co_return;
    }
    self->setBusy(false);
    if (failure) {
        self->message(QStringLiteral("连不上"), lanFailureText(failure));
        co_return;
    }
    // The client reports a refused pairing by returning false with its reason in error(), while an
    // exception takes the branch above.
    if (!ok) {
        self->message(QStringLiteral("连不上"), client().error().value_or(kUnknown));
        co_return;
    }
    emit self->pairingAccepted();
    // Calls the coroutine directly, past the m_busy test in syncBothWays. It checks `self` anew,
    // which matters because a receiver of pairingAccepted may have destroyed the page state.
    QCoro::Task<> syncing = _syncBothWays(self);
    co_await std::move(syncing);
}

QCoro::Task<void> LanSyncPageState::_syncBothWays(LanPageRef self)
{
    if (!self) {
        co_return;
    }
    self->setBusy(true);
    bool ok = false;
    std::exception_ptr failure;
    try {
        QCoro::Task<bool> syncing = client().syncBothWays();
        ok = co_await std::move(syncing);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!stillShown(self)) {
        co_return;
    }
    self->setBusy(false);
    if (failure) {
        // The log gets the error's own text, the alert the wording from lanFailureText.
        devLog(QStringLiteral("[lan]"), QStringLiteral("page sync FAILED: ") + errorTextForm(failure));
        self->message(QStringLiteral("同步失败"), lanFailureText(failure));
        co_return;
    }
    if (ok) {
        // Records came, files not all: the summary says how many, and that the next sync tries.
        self->message(client().filesNotMoved() > 0 ? QStringLiteral("附件没传完") : QStringLiteral("同步完成"), client().summary());
    } else {
        self->message(QStringLiteral("同步失败"), client().error().value_or(kUnknown));
    }
}

void LanSyncPageState::showConnecting()
{
    if (m_busy) {
        return;
    }
    m_step = Step::connecting;
    rebuild();
}

void LanSyncPageState::showChoose()
{
    // Only the displayed step changes: a running server goes on, and the next start would return
    // to the hosting step.
    m_step = Step::choose;
    rebuild();
}

void LanSyncPageState::toggleAutoSync()
{
    // The client takes the new value before it stores it, so the redraw below shows it.
    const bool on = !client().autoSync();
    detachLanWork([on] { return client().setAutoSync(on); });
    rebuild();
}

void LanSyncPageState::forget()
{
    // No page pointer is captured, so the work on the client singleton does not depend on this
    // page staying alive.
    detachLanWork([] { return client().forget(); });
    rebuild();
}

void LanSyncPageState::copy(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
    message(QStringLiteral("已复制"), text);
}

void LanSyncPageState::openConflicts()
{
    const QUrl page = QmlModule::url(QStringLiteral("page/sync/LanConflictsPage.qml"));
    Navigator::instance()->push(appPageRoute(page));
}
