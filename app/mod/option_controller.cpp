/*
 * Ties the shared settings, student and update holders to this object's signals and to the
 * database. A setter changes the record and hands store() a closure that runs detached; brightness
 * and mapping changes are also stamped in the change ledger. The constructor connects the
 * observers, onInit adds the calendar manager and the mapping worker, and onClose, which the
 * destructor also runs, takes the connections down. Sign-out is a chain of awaited steps in which
 * a failed one does not stop the next, and the controller may be destroyed during any of the
 * waits.
 */
#include "mod/option_controller.h"

#include "database/database_helper.h"
#include "mod/backup/change_ledger.h"
#include "mod/auto_relogin.h"
#include "mod/ecard_widget_messenger.h"
#include "mod/options_box_relogin_options.h"
#include "mod/sync/calendar_to_ical.h"
#include "mod/sync/calendar_to_system_manager.h"
#include "mod/task/task_reminder.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

namespace {

// Key and value are taken by value so that they live in the coroutine frame until the write ends,
// after the caller's temporaries are gone.
QCoro::Task<void> writeSecureText(DatabaseHelper* db, QString key, QString value)
{
    co_await db->secureWriteOrFalse(key, value);
}

QCoro::Task<void> checkCalendar(CalendarToSystemManager* manager)
{
    co_await manager->checkInitialCalendarSyncStatus();
}

// Step 1 of the sign-out: the mark that keeps the next start from signing in by itself. Any
// failure here is the caller's to ignore.
QCoro::Task<void> markLoggedOut(DatabaseHelper* db, AutoReloginOptions* injected)
{
    // An injected options object wins over every gateway. Otherwise the registered gateway is
    // used, then the controller's own, and with neither no mark is written.
    if (injected) {
        co_await AutoReloginStore::setUserLoggedOut(*injected, true);
        co_return;
    }
    DatabaseHelper* gateway = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!gateway) {
        gateway = db;
    }
    if (!gateway) {
        co_return;
    }
    // A local of this coroutine, so it stays alive across the await that works through it.
    OptionsBoxReloginOptions options(*gateway);
    co_await AutoReloginStore::setUserLoggedOut(options, true);
}

// Holds a QPointer, so a controller destroyed before this runs turns the sign-out into a no-op.
QCoro::Task<void> logoutOf(QPointer<OptionController> controller)
{
    if (controller) {
        co_await controller->logout();
    }
}

}  // namespace

OptionController::OptionController(Option& option, QObject* parent) : OptionController(option, nullptr, nullptr, nullptr, parent)
{
}

OptionController::OptionController(Option& option, ScholarHolder* scholar, FuseHolder* fuse, DatabaseHelper* db,
                                   QObject* parent)
    : QObject(parent), m_option(&option), m_scholar(scholar), m_fuse(fuse), m_db(db)
{
    observe();
}

std::unique_ptr<OptionController> OptionController::fromLocator()
{
    Option& option = Locator::find<Option>(SharedTags::option);
    ScholarHolder& scholar = Locator::find<ScholarHolder>(SharedTags::scholar);
    FuseHolder& fuse = Locator::find<FuseHolder>(SharedTags::fuse);
    DatabaseHelper& db = Locator::find<DatabaseHelper>(SharedTags::db);
    return std::make_unique<OptionController>(option, &scholar, &fuse, &db);
}

// Defined here rather than in the header, which only forward-declares CalendarToSystemManager: its
// unique_ptr needs the complete type to delete it.
OptionController::~OptionController()
{
    onClose();
}

// The signals hang on the holders and not on the setters, so a change made to the record elsewhere
// reaches the settings page too. Each connection is kept for onClose to undo.
void OptionController::observe()
{
    Option& o = *m_option;
    m_connections.push_back(connect(&o.brightnessMode, &HolderBase::changed, this, &OptionController::brightnessModeChanged));
    m_connections.push_back(connect(&o.gpaStrategy, &HolderBase::changed, this, &OptionController::gpaStrategyChanged));
    m_connections.push_back(connect(&o.hideHomeGpa, &HolderBase::changed, this, &OptionController::hideHomeGpaChanged));
    m_connections.push_back(connect(&o.asyncRefresh, &HolderBase::changed, this, &OptionController::asyncRefreshChanged));
    m_connections.push_back(
        connect(&o.pushOnGradeChange, &HolderBase::changed, this, &OptionController::pushOnGradeChangeChanged));
    m_connections.push_back(
        connect(&o.pushOnDdlReminder, &HolderBase::changed, this, &OptionController::pushOnDdlReminderChanged));
    if (m_scholar) {
        m_connections.push_back(connect(m_scholar.data(), &HolderBase::changed, this, &OptionController::scholarChanged));
    }
    if (m_fuse) {
        m_connections.push_back(connect(m_fuse.data(), &HolderBase::changed, this, &OptionController::hasNewVersionChanged));
    }
}

Holder<int>& OptionController::reminderMode()
{
    // Created on first use and never replaced, so the returned reference stays valid as long as
    // the controller.
    if (!m_reminderMode) {
        m_reminderMode = std::make_unique<Holder<int>>(0);
    }
    return *m_reminderMode;
}

void OptionController::onInit()
{
    if (m_initialized) {
        return;
    }
    // Never reset: a call of onInit after onClose does not start the worker again.
    m_initialized = true;

    // Stands in when there is no student holder; static, so a reference to it stays valid after
    // this call.
    static const Scholar noStudent;
    m_calendarManager = std::make_unique<CalendarToSystemManager>(m_scholar ? m_scholar->value() : noStudent);
    m_calendarFlag = connect(&m_calendarManager->synced, &HolderBase::changed, this,
                             &OptionController::calendarSyncEnabledChanged);

    TaskReminder::mode = reminderMode().value();

    m_mappingWorker = connect(&m_option->courseIdMappingList, &ListModelBase::changed, this, [this] {
        if (!m_db) {
            return;
        }
        const std::vector<CourseIdMap>& items = m_option->courseIdMappingList.items();
        // A copy of the rows as they are at this change, so the detached write does not depend on
        // later edits of the list.
        QList<CourseIdMap> rows(items.cbegin(), items.cend());
        DatabaseHelper* db = m_db;
        store([db, rows] { return db->setCourseIdMappingList(rows); }, QStringLiteral("courseIdMappingList"));
        noteChanges();
        // Sent once the write has been started, which says nothing about its success; without a
        // gateway it is not sent.
        emit courseIdMappingStored();
    });

    CalendarToSystemManager* manager = m_calendarManager.get();
    runDetached([manager] { return checkCalendar(manager); }, kMiravetTag);
}

void OptionController::onClose()
{
    // Disconnecting an empty or already cut connection does nothing in Qt, so this also works when
    // onInit never ran and when onClose runs twice.
    disconnect(m_mappingWorker);
    disconnect(m_calendarFlag);
    for (const QMetaObject::Connection& c : m_connections) {
        disconnect(c);
    }
    m_connections.clear();
}

void OptionController::noteChanges()
{
    // The write started above holds its value already: the change is stamped as it is made, for
    // the merges on other devices.
    if (m_db) {
        try {
            ChangeLedger::noteLocalChanges(*m_db);
        } catch (...) {
            // Noted by the next bundle or merge.
        }
    }
}

// Takes a callable and not a started task, so without a gateway the write is never created. The
// setters rely on this: they capture a database pointer that may be null, and it is used only past
// the check here.
void OptionController::store(std::function<QCoro::Task<void>()> write, const QString& what)
{
    if (!m_db) {
        return;
    }
    runDetached(std::move(write), kMiravetTag + QStringLiteral(" 设置写入失败 ") + what);
}

BrightnessMode OptionController::brightnessMode() const
{
    return m_option->brightnessMode.value();
}

void OptionController::setBrightnessMode(BrightnessMode mode)
{
    m_option->brightnessMode.set(mode);
    DatabaseHelper* db = m_db;
    store([db, mode] { return db->setBrightnessMode(mode); }, QStringLiteral("brightnessMode"));
    noteChanges();
}

void OptionController::setBrightnessModeIndex(int index)
{
    // An index that stands for no mode is ignored; record, store and ledger stay as they are.
    if (const std::optional<BrightnessMode> mode = brightnessModeFromIndex(index)) {
        setBrightnessMode(*mode);
    }
}

GpaStrategy OptionController::gpaStrategy() const
{
    return m_option->gpaStrategy.value();
}

void OptionController::setGpaStrategy(GpaStrategy strategy)
{
    m_option->gpaStrategy.set(strategy);
    DatabaseHelper* db = m_db;
    store([db, strategy] { return db->setGpaStrategy(strategy); }, QStringLiteral("gpaStrategy"));
}

void OptionController::setGpaStrategyIndex(int index)
{
    if (const std::optional<GpaStrategy> strategy = gpaStrategyFromIndex(index)) {
        setGpaStrategy(*strategy);
    }
}

bool OptionController::hideHomeGpa() const
{
    return m_option->hideHomeGpa.value();
}

void OptionController::setHideHomeGpa(bool on)
{
    m_option->hideHomeGpa.set(on);
    DatabaseHelper* db = m_db;
    store([db, on] { return db->setHideHomeGpa(on); }, QStringLiteral("hideHomeGpa"));
}

bool OptionController::asyncRefresh() const
{
    return m_option->asyncRefresh.value();
}

void OptionController::setAsyncRefresh(bool on)
{
    m_option->asyncRefresh.set(on);
    DatabaseHelper* db = m_db;
    store([db, on] { return db->setAsyncRefresh(on); }, QStringLiteral("asyncRefresh"));
}

bool OptionController::pushOnGradeChange() const
{
    return m_option->pushOnGradeChange.value();
}

void OptionController::setPushOnGradeChange(bool on)
{
    m_option->pushOnGradeChange.set(on);
    DatabaseHelper* db = m_db;
    store([db, on] { return db->setPushOnGradeChange(on); }, QStringLiteral("pushOnGradeChange"));
    // The secure store gets its own copy as text, in a write separate from the one above, so
    // either can fail alone. Switching off writes "false" and does not delete the key.
    const QString text = on ? QStringLiteral("true") : QStringLiteral("false");
    store([db, text] { return writeSecureText(db, QStringLiteral("pushOnGradeChange"), text); },
          QStringLiteral("pushOnGradeChange (secure)"));
}

bool OptionController::pushOnDdlReminder() const
{
    return m_option->pushOnDdlReminder.value();
}

bool OptionController::hasNewVersion() const
{
    return m_fuse && m_fuse->value().hasNewVersion;
}

bool OptionController::calendarSyncEnabled() const
{
    // False until onInit has created the manager.
    return m_calendarManager && m_calendarManager->calendarSyncEnabled();
}

bool OptionController::isLoggedIn() const
{
    return m_scholar && m_scholar->value().isLoggedIn;
}

bool OptionController::isLoginExpired() const
{
    return m_scholar && m_scholar->value().isLoginExpired;
}

QString OptionController::username() const
{
    // A missing holder and a student without a username both read as an empty string.
    return m_scholar ? m_scholar->value().username.value_or(QString()) : QString();
}

void OptionController::showExportDialog()
{
    if (m_scholar) {
        CalendarToIcal::showExportDialog(m_scholar->value());
    }
}

void OptionController::showCalendarSyncDialog()
{
    if (m_calendarManager) {
        m_calendarManager->showCalendarSyncDialog();
    }
}

QCoro::Task<void> OptionController::logout()
{
    // The controller can be destroyed while a step is awaited, so self is tested after each wait
    // before a member is touched.
    QPointer<OptionController> self(this);
    try {
        co_await markLoggedOut(m_db, m_reloginOptions);
    } catch (...) {
        // The mark only spares the next start a sign-in; the sign-out goes on without it.
    }
    if (!self) {
        co_return;
    }
    if (m_scholar) {
        // A local copy, because after the await m_scholar may belong to a controller that is gone.
        QPointer<ScholarHolder> holder = m_scholar;
        try {
            co_await holder->value().logout();
        } catch (...) {
            // Scholar::logout clears the record before it touches the stores: what is left
            // behind is stored data the next sign-in replaces.
        }
        // Runs after a failed logout too, and even when the controller is gone, so that the
        // holder's observers see the signed-out student.
        if (holder) {
            holder->refresh();
        }
    }
    if (!self) {
        co_return;
    }
    // Going through the setter switches off the record, the database value and the secure copy
    // together; these writes are started, not awaited.
    setPushOnGradeChange(false);
    try {
        // A failure here is swallowed, so loggedOut is still emitted.
        co_await ECardWidgetMessenger::logout();
    } catch (...) {
    }
    if (self) {
        emit loggedOut();
    }
}

void OptionController::startLogout()
{
    QPointer<OptionController> self(this);
    // The closure captures the guarded pointer and not this, so it may outlive the controller.
    runDetached([self] { return logoutOf(self); }, kMiravetTag);
}
