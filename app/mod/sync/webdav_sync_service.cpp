#include "mod/sync/webdav_sync_service.h"

// Every awaited call is made in a statement of its own: g++ 12 may destroy a temporary of the
// co_await's own full expression twice.

#include "database/data_change.h"
#include "database/database_helper.h"
#include "http/network_failure_text.h"
#include "mod/backup/data_backup.h"
#include "mod/backup/incoming_merge.h"
#include "mod/backup/item_merge.h"
#include "mod/backup/settings_exchange.h"
#include "mod/sync/webdav_client.h"
#include "mod/sync/webdav_config.h"
#include "mod/sync/webdav_files.h"
#include "mod/sync/webdav_status.h"
#include "model/shared_values.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <coroutine>
#include <exception>
#include <utility>
#include <vector>

// The pending result of the run in progress, which every syncNow during the run awaits.
struct WebDavSyncService::PendingRun {
    // The account generation (WebDavConfig) the run serves.
    quint64 account = 0;
    bool done = false;
    WebDavSyncResult result;
    std::exception_ptr error;
    std::vector<std::coroutine_handle<>> waiters;

    void complete()
    {
        done = true;
        std::vector<std::coroutine_handle<>> ready;
        ready.swap(waiters);
        for (std::coroutine_handle<> h : ready) {
            h.resume();
        }
    }
};

namespace {

class PendingAwaiter {
public:
    explicit PendingAwaiter(std::shared_ptr<WebDavSyncService::PendingRun> run) : m_run(std::move(run)) {}
    bool await_ready() const noexcept { return m_run->done; }
    void await_suspend(std::coroutine_handle<> h) { m_run->waiters.push_back(h); }
    WebDavSyncResult await_resume() const
    {
        if (m_run->error) {
            std::rethrow_exception(m_run->error);
        }
        return m_run->result;
    }

private:
    std::shared_ptr<WebDavSyncService::PendingRun> m_run;
};

QList<Task> webdavCopyOf(const TaskList& list)
{
    const std::vector<Task>& items = list.items();
    return QList<Task>(items.cbegin(), items.cend());
}

QCoro::Task<DataBundle> buildCurrentBundle()
{
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    QCoro::Task<DataBundle> building = DataBackup::currentBundle(db, webdavCopyOf(list));
    DataBundle bundle = co_await std::move(building);
    co_return bundle;
}

struct MergeOutcome {
    QString summary;
    bool merged = false;
};

// Through the one path of every incoming bundle: what the student changes while the bundle is
// fetched or waits its turn is judged there, when the merge writes.
QCoro::Task<void> mergeOne(DataBundle bundle, MergeOutcome* outcome)
{
    QCoro::Task<IncomingMerge> merging = mergeIncomingBundle(std::move(bundle));
    const IncomingMerge merged = co_await std::move(merging);
    outcome->summary = merged.summary;
    outcome->merged = true;
}

// After files arrived: the re-pointed records are stored and shown, and the course mounts
// written back.
QCoro::Task<void> afterDownload(DatabaseHelper* db, WebDavFiles* files)
{
    TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
    {
        QCoro::Task<> storing = db->setTaskList(webdavCopyOf(list));
        co_await std::move(storing);
    }
    list.refresh();
    QCoro::Task<> flushing = files->flushCourseMounts(*db);
    co_await std::move(flushing);
}

QCoro::Task<void> syncNowDetached()
{
    QCoro::Task<std::optional<WebDavSyncResult>> running = WebDavSyncService::instance().syncNow();
    const std::optional<WebDavSyncResult> result = co_await std::move(running);
    Q_UNUSED(result);
}

// A run nobody waits for reports an escaping failure under the program's general prefix.
const QString kLogPrefix = QStringLiteral("[Miravet]");

}  // namespace

WebDavSyncService& WebDavSyncService::instance()
{
    static WebDavSyncService* service = new WebDavSyncService();
    return *service;
}

Holder<int>& WebDavSyncService::revision()
{
    static Holder<int>* holder = new Holder<int>(0);
    return *holder;
}

bool WebDavSyncService::autoSyncActive() const
{
    return m_periodicTimer != nullptr;
}

bool WebDavSyncService::backoffAllows() const
{
    return !m_backoffUntil || !(Clock::now() < *m_backoffUntil);
}

void WebDavSyncService::scheduleSync(std::chrono::milliseconds delay)
{
    if (!WebDavConfig::enabled() || !WebDavConfig::isConfigured() || !backoffAllows()) {
        return;
    }
    m_debounceTimer = TimerSource::instance().singleShot(delay, [this] {
        // Dropping the handle inside its own callback is allowed by every timer source.
        m_debounceTimer.reset();
        requestSync();
    });
}

void WebDavSyncService::requestSync()
{
    runDetached(&syncNowDetached, kLogPrefix);
}

QCoro::Task<std::optional<WebDavSyncResult>> WebDavSyncService::syncNow()
{
    std::shared_ptr<PendingRun> pending = m_current;
    // A run still busy with an account that is no longer set up has nothing to say about this
    // one: its end is awaited, and then a run of this account starts (or is joined).
    while (m_running && pending && pending->account != WebDavConfig::accountGeneration()) {
        PendingAwaiter ended(pending);
        try {
            co_await ended;
        } catch (...) {
            // That run's failure is not this account's.
        }
        pending = m_current;
    }
    if (!m_running || !pending) {
        std::unique_ptr<WebDavClient> client = WebDavConfig::buildClient();
        if (!client) {
            co_return std::nullopt;
        }
        pending = std::make_shared<PendingRun>();
        pending->account = WebDavConfig::accountGeneration();
        m_current = pending;
        // Set before the first wait of the run, so every later call joins it.
        m_running = true;
        revision().set(revision().value() + 1);
        std::shared_ptr<WebDavClient> shared(std::move(client));
        runDetached([this, pending, shared] { return runOnce(pending, shared); }, kLogPrefix);
    }
    const WebDavSyncResult result = co_await PendingAwaiter(pending);
    co_return result;
}

void WebDavSyncService::finish()
{
    m_running = false;
    revision().set(revision().value() + 1);
}

QCoro::Task<void> WebDavSyncService::runOnce(std::shared_ptr<PendingRun> pending, std::shared_ptr<WebDavClient> client)
{
    try {
        QCoro::Task<WebDavSyncResult> steps = runSteps(*client, pending->account);
        pending->result = co_await std::move(steps);
    } catch (...) {
        pending->error = std::current_exception();
    }
    if (m_current == pending) {
        m_current.reset();
    }
    finish();
    pending->complete();
}

QCoro::Task<WebDavSyncResult> WebDavSyncService::runSteps(WebDavClient& client, quint64 account)
{
    // Once the account changes, what this run learnt of its folder and its server is not the new
    // one's: the remembered revisions, the file index, the outcome shown and a back-off are
    // dropped. Data it merged stays; it is the student's, whichever folder it came from.
    const auto stillCurrent = [account] { return WebDavConfig::accountGeneration() == account; };
    QString message;
    try {
        DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
        TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
        QCoro::Task<DataBundle> building = DataBackup::currentBundle(db, webdavCopyOf(list));
        const DataBundle local = co_await std::move(building);
        const QString localRevision = WebDavSync::localRevisionOf(local);

        MergeOutcome outcome;
        WebDavSync sync(client, WebDavConfig::deviceIdOfThisDevice());
        sync.setStillCurrent(stillCurrent);
        WebDavSync::MergeIncoming merge = [&outcome](DataBundle incoming) { return mergeOne(std::move(incoming), &outcome); };
        WebDavSync::BuildBundle build = [] { return buildCurrentBundle(); };
        QCoro::Task<WebDavSyncResult> syncing = sync.sync(std::move(merge), std::move(build), localRevision);
        const WebDavSyncResult result = co_await std::move(syncing);

        message = result.message;
        if (!outcome.summary.isEmpty() && (result.action == SyncAction::pull || result.action == SyncAction::merge)) {
            message += QStringLiteral("（") + outcome.summary + QStringLiteral("）");
        }
        if (!result.failed) {
            // The folder holds this device's settings now: they count as exchanged. (What a pull
            // took or found alike was noted by its merge.)
            if ((result.action == SyncAction::push || result.action == SyncAction::merge) && sync.finalBundle()) {
                SettingsExchange::remember(db, SettingsExchange::valuesOf(ItemMerge::itemsOf(*sync.finalBundle())));
            }
            if (result.folderWasEmpty && stillCurrent()) {
                // A new or emptied folder holds none of the files this device sent before.
                QCoro::Task<> forgetting = WebDavConfig::setFileIndexRaw(QString());
                co_await std::move(forgetting);
            }
            QCoro::Task<QString> moving = syncFiles(client, db, stillCurrent);
            const QString files = co_await std::move(moving);
            if (!files.isEmpty()) {
                message += QStringLiteral("，") + files;
            }
            if (stillCurrent()) {
                m_backoffUntil.reset();
            }
        } else if (stillCurrent()) {
            noteFailure(message);
        }
        if (stillCurrent()) {
            QCoro::Task<> recording = WebDavConfig::recordSync(message, result.failed);
            co_await std::move(recording);
        }
        co_return WebDavSyncResult{result.action, message, result.failed};
    } catch (...) {
        message = QStringLiteral("同步失败：") + NetworkFailureText::report(QStringLiteral("WebDAV"), std::current_exception());
    }
    if (stillCurrent()) {
        noteFailure(message);
        QCoro::Task<> recording = WebDavConfig::recordSync(message, true);
        co_await std::move(recording);
    }
    co_return WebDavSyncResult{SyncAction::upToDate, message, true};
}

QCoro::Task<QString> WebDavSyncService::syncFiles(WebDavClient& client, DatabaseHelper& db,
                                                   std::function<bool()> stillCurrent)
{
    // Files go to the folder of the account set up; a run of another one sends none.
    if (!WebDavConfig::fileSyncEnabled() || !stillCurrent()) {
        co_return QString();
    }
    WebDavFiles files(client);
    WebDavFiles::Index index = WebDavFiles::decodeIndex(WebDavConfig::fileIndexRaw());
    WebDavFiles::StringMap origin = WebDavFiles::decodeMap(WebDavConfig::fileOriginRaw());
    WebDavFileResult down;
    WebDavFileResult up;
    bool complete = true;
    try {
        TaskList& list = Locator::find<TaskList>(SharedTags::taskList);
        {
            // After any run, not only a pull: a file whose record came in an earlier pull may have
            // reached the folder only since (sent later, or sent again after it was lost there).
            // The step costs nothing while no attachment is missing here, and its listing serves
            // the upload.
            DatabaseHelper* dbp = &db;
            WebDavFiles* filesp = &files;
            QCoro::Task<WebDavFileResult> downloading =
                files.downloadMissing(db, webdavCopyOf(list), [dbp, filesp] { return afterDownload(dbp, filesp); }, origin);
            down = co_await std::move(downloading);
            if (down.bytes > 0) {
                QCoro::Task<> adding = WebDavConfig::addTraffic(down.bytes, 0);
                co_await std::move(adding);
            }
        }
        const WebDavFiles::Index indexBefore = index;
        QCoro::Task<WebDavFileResult> uploading =
            files.uploadMissing(db, webdavCopyOf(list), index, origin, WebDavConfig::monthUpload());
        up = co_await std::move(uploading);
        // The index says what the folder of this run's account holds: written only while that
        // account is still the one set up (a save meanwhile emptied it for the next).
        if (index != indexBefore && stillCurrent()) {
            QCoro::Task<> storing = WebDavConfig::setFileIndexRaw(WebDavFiles::encodeIndex(index));
            co_await std::move(storing);
        }
        if (up.files > 0) {
            QCoro::Task<> adding = WebDavConfig::addTraffic(0, up.bytes);
            co_await std::move(adding);
        }
        QCoro::Task<> storing = WebDavConfig::setFileOriginRaw(WebDavFiles::encodeStringMap(origin));
        co_await std::move(storing);
    } catch (...) {
        complete = false;
    }
    if (!complete) {
        co_return QStringLiteral("附件没传完");
    }
    QStringList phrases;
    if (down.files > 0) {
        phrases << QStringLiteral("取回 %1 个文件").arg(down.files);
    }
    if (up.files > 0) {
        phrases << QStringLiteral("上传 %1 个文件").arg(up.files);
    }
    if (down.skipped + up.skipped > 0) {
        phrases << QStringLiteral("%1 个附件超出大小/流量上限，没传").arg(down.skipped + up.skipped);
    }
    if (down.failed + up.failed > 0) {
        // The folder still lacks them, or this device does: the run says so.
        phrases << QStringLiteral("%1 个附件这次没传成，下次再试").arg(down.failed + up.failed);
    }
    co_return phrases.join(QStringLiteral("，"));
}

void WebDavSyncService::noteFailure(const QString& message)
{
    if (message.contains(QStringLiteral("503")) || message.contains(QStringLiteral("限流"))) {
        m_backoffUntil = Clock::now() + std::chrono::duration_cast<std::chrono::microseconds>(kBackoff);
    }
}

void WebDavSyncService::startAutoSync()
{
    if (!WebDavConfig::enabled() || !WebDavConfig::isConfigured() || !WebDavConfig::loaded()) {
        return;
    }
    if (!m_taskListSubscription) {
        if (TaskList* list = Locator::tryFind<TaskList>(SharedTags::taskList)) {
            m_taskListSubscription = QObject::connect(list, &ListModelBase::changed, list, [this] { scheduleSync(); });
        }
    }
    if (!m_periodicTimer) {
        m_periodicTimer = TimerSource::instance().repeating(kPeriod, [this] {
            if (WebDavConfig::enabled() && backoffAllows()) {
                requestSync();
            }
        });
    }
}

void WebDavSyncService::stopAutoSync()
{
    if (m_taskListSubscription) {
        QObject::disconnect(*m_taskListSubscription);
        m_taskListSubscription.reset();
    }
    m_periodicTimer.reset();
    cancelScheduled();
}

void WebDavSyncService::cancelScheduled()
{
    m_debounceTimer.reset();
}

QCoro::Task<void> WebDavSyncService::setEnabled(bool value)
{
    QCoro::Task<> storing = WebDavConfig::setEnabled(value);
    co_await std::move(storing);
    if (value) {
        startAutoSync();
    } else {
        stopAutoSync();
    }
    revision().set(revision().value() + 1);
}

void WebDavSyncService::registerChangeSignal()
{
    data_change::registerSyncScheduler(kSchedulerName, [] { WebDavSyncService::instance().scheduleSync(); });
}

QString WebDavSyncService::describeLastSync()
{
    if (!WebDavConfig::isConfigured()) {
        return QStringLiteral("还没设置");
    }
    const std::optional<DateTime>& time = WebDavConfig::lastSyncTime();
    if (!time) {
        return QStringLiteral("还没同步过");
    }
    QString line = formatSyncTime(*time);
    if (!WebDavConfig::lastSummary().isEmpty()) {
        line += QStringLiteral(" · ") + WebDavConfig::lastSummary();
    }
    return line;
}

void WebDavSyncService::resetForTests()
{
    stopAutoSync();
    m_backoffUntil.reset();
    m_running = false;
    m_current.reset();
}
