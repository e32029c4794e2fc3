/*
 * Builds what the settings page needs around it and takes it down again: a database on a scratch
 * folder, shared values in the Locator, and replaced launcher and export handlers. setUp() has to
 * run before the helpers that reach into the stores or the shared values. Helpers that prepare a
 * student change the shared record directly, while boxValue(), secureValue() and
 * storedMappingRows() look past it into the stores. Writes made here are awaited with runSync();
 * those started elsewhere without waiting are drained by settle().
 */
#include "option_test_env.h"
#include "common/detached_work.h"
#include "common/test_support.h"
#include "testserver/run_sync.h"

#include "mod/auto_relogin_options.h"
#include "mod/ecard_widget_messenger.h"
#include "mod/option_controller.h"
#include "mod/sync/calendar_to_ical.h"
#include "mod/task/task_reminder.h"
#include "page/option/option_hooks.h"
#include "page/scholar/scholar_controller.h"
#include "platform/url_launcher.h"
#include "utils/locator.h"

#include <QCoroTask>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>

#include <exception>
#include <stdexcept>

// Every operation throws, reading included. The class stays outside the unnamed namespace because
// the header names it in the type of m_failingMark.
class FailingReloginOptions final : public AutoReloginOptions {
public:
    std::optional<Json> option(const QString&) const override { throw std::runtime_error("options box unavailable"); }
    QCoro::Task<void> setOption(const QString&, Json) override
    {
        // The co_return after the throw is never reached but makes this a coroutine, so the
        // exception is kept in the task and comes out where it is awaited, not at the call.
        throw std::runtime_error("options box unavailable");
        co_return;
    }
    QCoro::Task<void> deleteOption(const QString&) override
    {
        throw std::runtime_error("options box unavailable");
        co_return;
    }
};

namespace {

// An empty path yields no export at all. Otherwise a minimal calendar is written there and the
// count of undated exams is passed through unchanged.
QCoro::Task<std::optional<IcsFileExport>> scriptedExport(QString path, int undatedExams)
{
    if (path.isEmpty()) {
        co_return std::nullopt;
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n");
    }
    co_return IcsFileExport{path, undatedExams};
}

}  // namespace

OptionTestEnv::OptionTestEnv(QObject* parent) : QObject(parent) {}

OptionTestEnv::~OptionTestEnv()
{
    // A test may have called tearDown() already; a second run finds empty pointers, and the
    // m_quarn check skips the boxes.
    tearDown();
}

void OptionTestEnv::setUp()
{
    // Done before anything is replaced, as the registrations of an earlier run would otherwise
    // point into a database that is about to go.
    tearDown();
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkpath(QStringLiteral("Downloads"));
    QDir(m_dir->path()).mkpath(QStringLiteral("Documents"));
    const QString documents = m_dir->filePath(QStringLiteral("Documents"));
    m_quarn = std::make_unique<quarn::QuarnImpl>(m_scheduler);
    m_quarn->init(QFile::encodeName(documents).toStdString());
    m_secure = std::make_shared<MemorySecureStore>();
    m_db = std::make_unique<DatabaseHelper>(*m_quarn, m_secure, documents);
    runSync(m_db->init());
    // A student who already answered the one-time tutorial invitation: it would otherwise come
    // up over the settings page after the first frame.
    runSync(DatabaseHelper::putAndWait(m_db->optionsBox(), QStringLiteral("tutorialIntroPrompted"), quarn::Value(true)));

    // The empty deleter leaves ownership with m_db; the Locator only lends the pointer out. The
    // registration therefore has to be removed before m_db is reset.
    Locator::put(std::shared_ptr<DatabaseHelper>(m_db.get(), [](DatabaseHelper*) {}), SharedTags::db);
    Locator::put(m_db->getOption(), SharedTags::option);
    auto scholar = std::make_unique<ScholarHolder>();
    scholar->value().db = m_db.get();
    Locator::put(std::move(scholar), SharedTags::scholar);
    Locator::put(std::make_unique<FuseHolder>(), SharedTags::fuse);

    ECardWidgetMessenger::useSecureStoreOf(*m_db);
    // Returning true reports the address as opened, though it is only recorded. The handler
    // captures this, so tearDown() has to replace it before the object goes.
    UrlLauncher::setHandler([this](const QUrl& url) {
        m_launched.append(url.toString());
        emit launchedChanged();
        return true;
    });
    m_exportPath.clear();
    m_exportUndated = 0;
    // The two fields are read when an export runs, so setExportPath() takes effect for the next
    // export without installing a new exporter.
    CalendarToIcal::setExporter([this](const Scholar&) { return scriptedExport(m_exportPath, m_exportUndated); });
}

void OptionTestEnv::tearDown()
{
    // The controllers go first, because they work on the shared values and the database removed
    // after them.
    Locator::remove<OptionController>(OptionController::locatorTag);
    Locator::remove<ScholarController>();
    Locator::remove<FuseHolder>(SharedTags::fuse);
    Locator::remove<ScholarHolder>(SharedTags::scholar);
    Locator::remove<Option>(SharedTags::option);
    Locator::remove<DatabaseHelper>(SharedTags::db);
    ECardWidgetMessenger::setSecretRemover({});
    UrlLauncher::setHandler({});
    CalendarToIcal::setExporter({});
    OptionHooks::instance()->setAppErrorCount(0);
    m_launched.clear();
    // Released only after the controller is gone, since failLogoutMark() gave it a bare pointer to
    // this object.
    m_failingMark.reset();
    if (m_quarn) {
        // Writes still under way need open boxes, so they are let through before the boxes are
        // closed.
        settle();
        for (const QString& name : DatabaseHelper::boxNames()) {
            if (auto box = m_quarn->getBoxWithoutCheckInternal(name.toStdString())) {
                box->close();
            }
        }
    }
    // The reverse of the order in setUp(): the database refers to the box store, and both keep
    // their files in the scratch folder.
    m_db.reset();
    m_quarn.reset();
    m_secure.reset();
    m_dir.reset();
}

Option* OptionTestEnv::option() const
{
    return Locator::tryFind<Option>(SharedTags::option);
}

ScholarHolder* OptionTestEnv::scholar() const
{
    return Locator::tryFind<ScholarHolder>(SharedTags::scholar);
}

void OptionTestEnv::signIn(const QString& username, bool loginExpired)
{
    ScholarHolder* holder = scholar();
    holder->value().isLoggedIn = true;
    holder->value().isLoginExpired = loginExpired;
    holder->value().username = username;
    // The password follows from the user name: "3200100001" gets "pw-3200100001".
    holder->value().password = QStringLiteral("pw-") + username;
    // One refresh after all four fields are set, so observers do not meet a half signed-in
    // student.
    holder->refresh();
}

void OptionTestEnv::setPush(bool onGradeChange, bool onDdlReminder)
{
    // These go to the shared record directly and not through the controller's setters.
    option()->pushOnGradeChange.set(onGradeChange);
    option()->pushOnDdlReminder.set(onDdlReminder);
}

void OptionTestEnv::setHasNewVersion(bool value)
{
    FuseHolder& fuse = Locator::find<FuseHolder>(SharedTags::fuse);
    fuse.value().hasNewVersion = value;
    fuse.refresh();
}

QVariant OptionTestEnv::boxValue(const QString& key) const
{
    const auto value = DatabaseHelper::read(m_db->optionsBox(), key);
    if (!value) {
        return {};
    }
    if (const bool* b = value->as<bool>()) {
        return *b;
    }
    if (const int64_t* i = value->as<int64_t>()) {
        return qlonglong(*i);
    }
    if (const std::string* s = value->as<std::string>()) {
        return QString::fromStdString(*s);
    }
    // Tells a stored value of another type apart from a missing one: a list such as
    // "courseIdMappingList" gives this text, a missing key an invalid QVariant.
    return QStringLiteral("<other>");
}

QVariant OptionTestEnv::secureValue(const QString& key) const
{
    const std::optional<QString> value = m_secure->peek(key);
    // An entry holding an empty text still gives a valid QVariant; only a missing entry gives an
    // invalid one.
    return value ? QVariant(*value) : QVariant();
}

void OptionTestEnv::setSecureValue(const QString& key, const QString& value)
{
    m_secure->set(key, value);
}

void OptionTestEnv::removeBoxValue(const QString& key)
{
    runSync(DatabaseHelper::deleteAndWait(m_db->optionsBox(), key));
}

void OptionTestEnv::setAppErrorCount(int count)
{
    OptionHooks::instance()->setAppErrorCount(count);
}

void OptionTestEnv::failLauncher()
{
    // The address is recorded before the throw, so launched() lists failed attempts too. The
    // return type is spelled out because a body that only throws would be deduced as void.
    UrlLauncher::setHandler([this](const QUrl& url) -> bool {
        m_launched.append(url.toString());
        emit launchedChanged();
        throw std::runtime_error("no browser");
    });
}

void OptionTestEnv::setExportPath(const QString& path, int undatedExams)
{
    m_exportPath = path;
    m_exportUndated = undatedExams;
}

QString OptionTestEnv::downloadsFolder() const
{
    return m_dir->filePath(QStringLiteral("Downloads"));
}

void OptionTestEnv::addMapping(const QString& id1, const QString& id2, const QString& comment)
{
    option()->courseIdMappingList.add(CourseIdMap{id1, id2, comment});
}

int OptionTestEnv::storedMappingRows() const
{
    const auto value = DatabaseHelper::read(m_db->optionsBox(), QStringLiteral("courseIdMappingList"));
    if (!value) {
        // -1 stands for a missing entry or one that is not a list, which keeps it apart from 0, a
        // stored list without rows.
        return -1;
    }
    const auto* list = value->as<quarn::ValueList>();
    return list ? int(list->size()) : -1;
}

void OptionTestEnv::failLogoutMark()
{
    m_failingMark = std::make_unique<FailingReloginOptions>();
    // Without a registered controller the failing options are created but reach nobody, so call
    // this after the controller has been put in the Locator.
    if (auto* controller = Locator::tryFind<OptionController>(OptionController::locatorTag)) {
        controller->setReloginOptionsForTesting(m_failingMark.get());
    }
}

QObject* OptionTestEnv::registeredController() const
{
    return Locator::tryFind<OptionController>(OptionController::locatorTag);
}

int OptionTestEnv::reminderMode() const
{
    return TaskReminder::mode;
}

void OptionTestEnv::clearLaunched()
{
    m_launched.clear();
    emit launchedChanged();
}

bool OptionTestEnv::settle()
{
    return settleDetachedWork();
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_option_test_env.cpp"
