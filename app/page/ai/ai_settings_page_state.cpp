/*
 * Backs the AI settings page: most getters read AiConfig live, and the actions start detached
 * coroutines that write to AiConfig or call the service. The page refreshes through rebuild(),
 * which also follows AiConfig's revisionChanged, so the plain setters need not touch it.
 * Coroutines that work on the page hold a QPointer and ask stillShown() before touching it after a
 * wait; a write already begun goes on without the page. The page itself keeps the input texts, the
 * outcome of the last test and refresh, and flags that stop a second one from running alongside.
 */
#include "page/ai/ai_settings_page_state.h"

#include "design/kit_alert.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "design/still_shown.h"
#include "mod/ai/ai_config.h"
#include "mod/ai/ai_exception.h"
#include "mod/ai/deepseek.h"
#include "mod/ai/model_resolver.h"
#include "mod/friendly_error.h"
#include "utils/run_detached.h"

#include <QQuickItem>

#include <chrono>
#include <exception>

namespace {

const QString kAiSettingsConsole = QStringLiteral("[Miravet] ai settings");

using AiSettingsRef = QPointer<AiSettingsPageState>;

// The fixed rows of the model section while no list of the service's models is cached.
struct FixedModel {
    const char* id;
    const char* title;
    const char* subtitle;
};
// The literals hold Chinese text in UTF-8, so modelRows() has to convert them with fromUtf8();
// reading them as Latin-1 would garble them.
constexpr FixedModel kFixedModels[] = {
    {"deepseek-flash", "deepseek-flash （V4.1 Flash）", "推荐。最新 V4.1 Flash，快且便宜，解析文字、拆子待办够用"},
    {"deepseek-v4-pro", "deepseek-v4-pro （V4 Pro）", "Pro 型号；官方公告 2026-09-14 起会先路由到 V4.1 Flash"},
};

// The connection test: one short question through the model healing, with the settings as
// they are now (also switched off or without a key: the service's answer decides).
QCoro::Task<QString> askOnce()
{
    AiConfig& config = AiConfig::instance();
    // The client is built anew for each call, so a repeated call uses the model that AiConfig
    // names by then.
    DeepSeekClient client(config.apiKey(), config.effectiveBaseUrl(), config.model());
    const QString system = QStringLiteral("你是连通性测试助手，只回一句话。");
    const QString user = QStringLiteral("用不超过 5 个字回复：连接成功。");
    const std::optional<std::chrono::milliseconds> timeout = std::chrono::milliseconds(30000);
    QCoro::Task<QString> chatting = client.chat(system, timeout, user, 0);
    const QString reply = co_await std::move(chatting);
    co_return reply;
}

// The caller returns before the work ends, so the operations passed in must capture by value, and
// a page only as a QPointer.
void detachSettingsWork(std::function<QCoro::Task<void>()> operation)
{
    runDetached(std::move(operation), kAiSettingsConsole);
}

}  // namespace

AiSettingsPageState::AiSettingsPageState(QObject* parent) : QObject(parent)
{
    m_baseUrlText = shownBaseUrl();
    // Remembers the address the page opened with; opening() compares the field with it to learn
    // whether the user edited it while the settings were loading.
    m_openingBaseUrl = m_baseUrlText;
    connect(&AiConfig::instance(), &AiConfig::revisionChanged, this, &AiSettingsPageState::rebuild);
}

AiSettingsPageState::~AiSettingsPageState() = default;

// The result can be null. The compose sheet checks for that, and otherwise waits for the returned
// page to be destroyed before it comes back.
QQuickItem* AiSettingsPageState::open()
{
    const QUrl page = QmlModule::url(QStringLiteral("page/ai/AiSettingsPage.qml"));
    return Navigator::instance()->push(appPageRoute(page));
}

bool AiSettingsPageState::enabled() const
{
    return AiConfig::instance().enabled();
}

bool AiSettingsPageState::hasKey() const
{
    return !AiConfig::instance().apiKey().isEmpty();
}

QString AiSettingsPageState::switchSubtitle() const
{
    // Readiness is tested first, so the two texts below are left for a key without the switch and
    // for no key at all.
    if (AiConfig::instance().isReady()) {
        return QStringLiteral("已就绪");
    }
    return hasKey() ? QStringLiteral("填了 key，但还没开启") : QStringLiteral("还没有填 API key");
}

QString AiSettingsPageState::maskedKey() const
{
    return AiConfig::instance().maskedKey();
}

bool AiSettingsPageState::autoSubtasks() const
{
    return AiConfig::instance().autoSubtasks();
}

QString AiSettingsPageState::autoSubtasksSubtitle() const
{
    return autoSubtasks() ? QStringLiteral("开启：AI 会顺手拆出步骤") : QStringLiteral("已关闭：只填标题 / 时间 / 地点这些");
}

bool AiSettingsPageState::manualModel() const
{
    // A non-empty chosen model is the only mark of a manual choice; an empty one means automatic.
    return !AiConfig::instance().chosenModel().isEmpty();
}

QString AiSettingsPageState::modelFooter() const
{
    // Comes before the reason, because lastReason is shared by the program and may still hold the
    // text of an earlier automatic choice.
    if (manualModel()) {
        return QStringLiteral("当前是手动指定。点自动选择可以交回给应用自动选择。");
    }
    if (!ModelResolver::lastReason.isEmpty()) {
        return QStringLiteral("自动选择的理由：") + ModelResolver::lastReason;
    }
    return QStringLiteral("Miravet会自动查询可用模型，并根据价格与官方名称进行选择。官方更名时会自动更改；Miravet无法控制模型价格变动。");
}

QString AiSettingsPageState::currentModelSubtitle() const
{
    return AiConfig::instance().model() + QStringLiteral("（") +
           (manualModel() ? QStringLiteral("手动") : QStringLiteral("自动")) + QStringLiteral("）");
}

QVariantList AiSettingsPageState::modelRows() const
{
    const AiConfig& config = AiConfig::instance();
    QVariantList rows;
    const QStringList ids = config.availableModels();
    if (ids.isEmpty()) {
        for (const FixedModel& fixed : kFixedModels) {
            rows.append(QVariantMap{{QStringLiteral("id"), QString::fromUtf8(fixed.id)},
                                    {QStringLiteral("title"), QString::fromUtf8(fixed.title)},
                                    {QStringLiteral("subtitle"), QString::fromUtf8(fixed.subtitle)},
                                    {QStringLiteral("checked"), false}});
        }
        return rows;
    }
    const bool manual = manualModel();
    for (const QString& id : ids) {
        // For a non-empty id the automatic mark and the check exclude each other, as the first
        // needs an empty chosenModel() and the second an equal one. With "a" and "b" listed, none
        // chosen and "b" resolved, "b" gets the automatic subtitle and neither row is checked.
        const bool automatic = !manual && id == config.resolvedModel();
        rows.append(QVariantMap{{QStringLiteral("id"), id},
                                {QStringLiteral("title"), id},
                                {QStringLiteral("subtitle"), automatic ? QStringLiteral("自动选中") : QString()},
                                {QStringLiteral("checked"), id == config.chosenModel()}});
    }
    return rows;
}

QString AiSettingsPageState::refreshSubtitle() const
{
    // The message of the last refresh outranks the time of the cached list, and stays until the
    // next refresh resets it.
    if (m_refreshStatus) {
        return *m_refreshStatus;
    }
    const AiConfig& config = AiConfig::instance();
    if (!config.availableModels().isEmpty()) {
        return QStringLiteral("上次更新：") + formatTime(config.modelListAt());
    }
    return QStringLiteral("点击查询可用模型列表");
}

QString AiSettingsPageState::testSubtitle() const
{
    return m_testResult ? *m_testResult : QStringLiteral("发一句最短的问话，验证 key 和网络");
}

void AiSettingsPageState::setKeyText(const QString& text)
{
    if (text == m_keyText) {
        return;
    }
    m_keyText = text;
    emit keyTextChanged();
}

void AiSettingsPageState::setBaseUrlText(const QString& text)
{
    if (text == m_baseUrlText) {
        return;
    }
    m_baseUrlText = text;
    emit baseUrlTextChanged();
}

QString AiSettingsPageState::officialBaseUrl()
{
    return QString::fromLatin1(AiConfig::kOfficialBaseUrl);
}

QString AiSettingsPageState::keyPlaceholder()
{
    return QString::fromLatin1(kKeyPrefix) + QStringLiteral("…");
}

QString AiSettingsPageState::keyFooter()
{
    return QStringLiteral("到 ") + QString::fromLatin1(kKeyConsole) + QStringLiteral(" 申请 API key，复制以 ") +
           QString::fromLatin1(kKeyPrefix) +
           QStringLiteral(" 开头的那一串填到上面。key 保存在系统的密钥库里，不会写进数据库，也不随同步和导出带走，每台设备都要在这里填一次；服务商按用量计费，使用前需要先在平台充值。");
}

QString AiSettingsPageState::shownBaseUrl()
{
    // An empty stored address stands for the official one, which is spelled out here for the
    // field.
    const QString stored = AiConfig::instance().baseUrl();
    return stored.isEmpty() ? officialBaseUrl() : stored;
}

void AiSettingsPageState::rebuild()
{
    // Raised before the signal, so that a reader reacting to changed() sees the new number.
    ++m_revision;
    emit changed();
}

void AiSettingsPageState::clearTestResult()
{
    // Text and flag are reset together, so no earlier success remains beside an empty result.
    m_testResult.reset();
    m_testSuccess = false;
}

QString AiSettingsPageState::formatTime(const std::optional<DateTime>& time)
{
    if (!time) {
        return QStringLiteral("未知");
    }
    const DateTime local = time->toLocal();
    // Pads to two digits: month 3, day 5, 9:07 gives "03-05 09:07".
    const auto two = [](int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QString::number(local.year()) + QLatin1Char('-') + two(local.month()) + QLatin1Char('-') + two(local.day()) +
           QLatin1Char(' ') + two(local.hour()) + QLatin1Char(':') + two(local.minute());
}

// --- Opening ---

void AiSettingsPageState::start()
{
    // A repeated call on a shown page does nothing; after stop(), the next start() loads again.
    if (m_shown) {
        return;
    }
    m_shown = true;
    const AiSettingsRef self(this);
    detachSettingsWork([self] { return opening(self); });
}

void AiSettingsPageState::stop()
{
    // Cancels nothing itself; running coroutines go by their own stillShown() checks.
    m_shown = false;
}

QCoro::Task<void> AiSettingsPageState::opening(AiSettingsRef self)
{
    AiConfig& config = AiConfig::instance();
    QCoro::Task<> loading = config.load();
    co_await std::move(loading);
    if (!stillShown(self)) {
        co_return;
    }
    // Settings that arrived after the page was built replace an address the user has not touched.
    if (self->m_baseUrlText == self->m_openingBaseUrl) {
        self->setBaseUrlText(shownBaseUrl());
    }
    self->rebuild();
    // Asks the service only when a key is stored and the cached list no longer counts as fresh, so
    // reopening the page soon afterwards sends no query.
    if (!config.apiKey().isEmpty() && !ModelResolver::isFresh(config.modelListAt())) {
        // _refreshModels() checks the page again itself, and returns at once if the user has
        // already started a refresh.
        QCoro::Task<void> refreshing = _refreshModels(self);
        co_await std::move(refreshing);
    }
}

// --- Settings written at once ---

void AiSettingsPageState::setEnabled(bool on)
{
    // Captures just the value and no page, so the write does not depend on the page staying open.
    detachSettingsWork([on] { return AiConfig::instance().setEnabled(on); });
}

void AiSettingsPageState::setAutoSubtasks(bool on)
{
    detachSettingsWork([on] { return AiConfig::instance().setAutoSubtasks(on); });
}

void AiSettingsPageState::chooseAutoModel()
{
    detachSettingsWork([] { return AiConfig::instance().setAutoModel(); });
}

void AiSettingsPageState::chooseModel(const QString& id)
{
    detachSettingsWork([id] { return AiConfig::instance().setModel(id); });
}

void AiSettingsPageState::submitBaseUrl()
{
    // Copied now, because the field may change or the page may go before the write is done. Unlike
    // saveBaseUrl(), this does not rewrite the field afterwards.
    const QString text = m_baseUrlText;
    detachSettingsWork([text] { return AiConfig::instance().setBaseUrl(text); });
}

namespace {

QCoro::Task<void> storeBaseUrlAndShow(AiSettingsRef self, QString text)
{
    QCoro::Task<> storing = AiConfig::instance().setBaseUrl(text);
    co_await std::move(storing);
    if (stillShown(self)) {
        // Reads the address back from AiConfig and does not keep the typed text, so the field
        // shows what is stored, with the official address in place of an empty one.
        self->setBaseUrlText(AiConfig::instance().baseUrl().isEmpty() ? AiSettingsPageState::officialBaseUrl()
                                                                      : AiConfig::instance().baseUrl());
    }
}

}  // namespace

void AiSettingsPageState::saveBaseUrl()
{
    const AiSettingsRef self(this);
    const QString text = m_baseUrlText;
    detachSettingsWork([self, text] { return storeBaseUrlAndShow(self, text); });
}

// --- The actions ---

void AiSettingsPageState::saveKey()
{
    const AiSettingsRef self(this);
    detachSettingsWork([self] { return _saveKey(self); });
}

void AiSettingsPageState::confirmClear()
{
    const AiSettingsRef self(this);
    detachSettingsWork([self] { return _confirmClear(self); });
}

void AiSettingsPageState::refreshModels()
{
    const AiSettingsRef self(this);
    detachSettingsWork([self] { return _refreshModels(self); });
}

void AiSettingsPageState::test()
{
    const AiSettingsRef self(this);
    detachSettingsWork([self] { return _test(self); });
}

QCoro::Task<void> AiSettingsPageState::_saveKey(AiSettingsRef self)
{
    if (!stillShown(self)) {
        co_return;
    }
    // Pasted keys often bring spaces or a line break along. Blank input ends here and so cannot
    // replace a stored key.
    const QString text = self->m_keyText.trimmed();
    if (text.isEmpty()) {
        co_return;
    }
    AiConfig& config = AiConfig::instance();
    // An address typed into the key field is not stored as a key: every way out of this branch
    // returns before setApiKey(). The user is offered to use it as the service address instead.
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(QLatin1String("https://"))) {
        const QString title = QStringLiteral("这看起来是网址");
        const QString message = QStringLiteral("API key 一般是以 ") + QString::fromLatin1(kKeyPrefix) +
                                QStringLiteral(" 开头的一串字符，而不是网址。要把这个地址填到下面的接口地址吗？");
        const QStringList actions{QStringLiteral("重新填写"), QStringLiteral("填到接口地址")};
        QCoro::Task<std::optional<int>> asking = showKitAlert(title, message, actions, 1, true);
        const std::optional<int> answer = co_await std::move(asking);
        // The answer is an index into actions, where 1 moves the text to the address. An empty
        // optional also differs from 1, so an alert closed without a choice counts as a refusal.
        if (!stillShown(self) || answer != 1) {
            co_return;
        }
        QCoro::Task<> storing = config.setBaseUrl(text);
        co_await std::move(storing);
        if (!stillShown(self)) {
            co_return;
        }
        self->setBaseUrlText(shownBaseUrl());
        // The text now lives in the address field; emptying this one keeps a later save from
        // raising the same question again.
        self->setKeyText(QString());
        self->clearTestResult();
        self->rebuild();
        co_return;
    }
    QCoro::Task<> storing = config.setApiKey(text);
    co_await std::move(storing);
    if (!stillShown(self)) {
        co_return;
    }
    self->setKeyText(QString());
    // A result obtained with the previous key says nothing about the new one.
    self->clearTestResult();
    self->rebuild();
}

QCoro::Task<void> AiSettingsPageState::_confirmClear(AiSettingsRef self)
{
    if (!stillShown(self)) {
        co_return;
    }
    const QString title = QStringLiteral("清除 API key");
    const QString message = QStringLiteral("清除后会自动停用 AI 功能，需要重新填写。");
    const QStringList actions{QStringLiteral("取消"), QStringLiteral("清除")};
    // The index of the clear button in actions, the same number the answer is compared with below.
    const QList<int> destructive{1};
    QCoro::Task<std::optional<int>> asking = showKitAlert(title, message, actions, 0, true, destructive);
    const std::optional<int> answer = co_await std::move(asking);
    // Only the answer is checked here, not the page: once confirmed, clearing the key and
    // switching the AI off are both carried out even if the page closes meanwhile. The page check
    // comes after them.
    if (answer != 1) {
        co_return;
    }
    AiConfig& config = AiConfig::instance();
    QCoro::Task<> clearing = config.clearApiKey();
    co_await std::move(clearing);
    QCoro::Task<> switching = config.setEnabled(false);
    co_await std::move(switching);
    if (!stillShown(self)) {
        co_return;
    }
    self->clearTestResult();
    self->rebuild();
}

QCoro::Task<void> AiSettingsPageState::_refreshModels(AiSettingsRef self)
{
    if (!stillShown(self) || self->m_refreshing) {
        co_return;
    }
    // Set before the first wait, so a second press during the query finds it set and returns.
    self->m_refreshing = true;
    self->m_refreshStatus.reset();
    self->rebuild();
    std::optional<QString> status;
    try {
        QCoro::Task<QString> resolving = ModelResolver::resolve();
        const QString model = co_await std::move(resolving);
        // An empty result is reported only if the user has chosen no model either. Otherwise
        // status stays empty, and refreshSubtitle() goes back to the time of the cached list or
        // the invitation to query.
        if (model.isEmpty() && AiConfig::instance().chosenModel().isEmpty()) {
            status = QStringLiteral("未获取到模型列表。请手动填模型名。");
        }
    } catch (const AiException& e) {
        status = e.message();
    } catch (...) {
        status = FriendlyError::shortText(std::current_exception(), QStringLiteral("未获取到模型列表。请手动填模型名。"));
    }
    if (!stillShown(self)) {
        co_return;
    }
    // Assigned even when empty. The flag has to be released along with it, or the page would turn
    // away every later refresh.
    self->m_refreshStatus = status;
    self->m_refreshing = false;
    self->rebuild();
}

QCoro::Task<void> AiSettingsPageState::_test(AiSettingsRef self)
{
    if (!stillShown(self) || self->m_testing) {
        co_return;
    }
    self->m_testing = true;
    // Takes the earlier answer off the page, so it cannot be mistaken for the result of the test
    // now running.
    self->clearTestResult();
    self->rebuild();
    bool success = false;
    QString result;
    try {
        // Handed over as a function and not as a started task, so withModelHealing() is able to
        // call it more than once; askOnce() reads the settings afresh each time.
        std::function<QCoro::Task<QString>()> call = [] { return askOnce(); };
        QCoro::Task<QString> healing = ModelResolver::withModelHealing<QString>(std::move(call));
        const QString reply = co_await std::move(healing);
        // Reached only if nothing was thrown; both handlers below leave success false and supply
        // just the text.
        success = true;
        result = QStringLiteral("通啦：") + reply.trimmed();
    } catch (const AiException& e) {
        result = e.message();
    } catch (...) {
        result = FriendlyError::shortText(std::current_exception(), QStringLiteral("没有连通，请稍后重试"));
    }
    if (!stillShown(self)) {
        co_return;
    }
    // Flag, text and the end of the test are all set before the one rebuild(), so the page does
    // not see a finished test without its result.
    self->m_testSuccess = success;
    self->m_testResult = result;
    self->m_testing = false;
    self->rebuild();
}
