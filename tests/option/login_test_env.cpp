/*
 * Lets login tests run the form against a scripted spider and reads back what the form did.
 * setUp() installs a factory whose spiders share one Script with this object: the test writes the
 * login result and the hold flag into it, and the spiders write back credentials and counts. A
 * held login waits for the released signal. Logs and refresh locks are moved to a scratch folder
 * until tearDown() restores the defaults. The remaining methods change the Scholar registered in
 * Locator and do nothing if there is none.
 */
#include "login_test_env.h"
#include "screen_render.h"

#include "design/error_view.h"
#include "http/mock_spider.h"
#include "http/spider.h"
#include "http/spider_factory.h"
#include "model/grade.h"
#include "model/semester.h"
#include "model/shared_values.h"
#include "model/todo.h"
#include "page/option/login_form_state.h"
#include "page/scholar/app_error_log.h"
#include "services/diagnostic_log_service.h"
#include "services/refresh_coordination_store.h"
#include "services/refresh_coordinator.h"
#include "utils/clock.h"
#include "utils/locator.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDir>
#include <QCoroTask>
#include <QPointer>

namespace {

// Signs in with the script's list (after the test releases it, when held) and fetches nothing.
class FormSpider final : public Spider {
public:
    FormSpider(std::shared_ptr<LoginTestEnv::Script> script, LoginTestEnv* env, QString username, QString password)
        : m_script(std::move(script)), m_env(env), m_username(std::move(username)), m_password(std::move(password))
    {
    }

    void setDb(DatabaseHelper*) override {}
    // The count and the credentials are recorded before the wait, so a test can check them while
    // the login is held. The result is read after it, so setLoginResult() still takes effect
    // during the hold.
    QCoro::Task<LoginResult> login() override
    {
        // This copy keeps the script alive in the coroutine's frame, even if tearDown() or the
        // spider lets go of it while the login is suspended. After resuming, nothing else is used.
        auto script = m_script;
        ++script->logins;
        script->username = m_username;
        script->password = m_password;
        // m_env turns null when the environment is destroyed; there is no signal to wait for then,
        // and the login finishes at once.
        if (script->held && m_env) {
            co_await qCoro(m_env.data(), &LoginTestEnv::released);
        }
        co_return script->loginResult;
    }
    // Counts the refresh and returns a result without data. The failure list has one default entry
    // per label, here seven for seven labels.
    QCoro::Task<RefreshResult> getEverything(ProgressCallback) override
    {
        ++m_script->refreshes;
        co_return RefreshResult{LoginResult{std::nullopt, std::nullopt}, QList<FailureText>(labels().size()),
                                QList<Semester>{}, QList<Grade>{}, QList<double>{}, QMap<QDate, QString>{},
                                QList<Todo>{}};
    }
    QStringList fetchLabels() const override { return labels(); }
    void logout() override {}

private:
    // Both fetchLabels() and the size of the failure list come from here, so the two stay the same
    // length when a label is added.
    static QStringList labels()
    {
        return {QStringLiteral("校历"), QStringLiteral("课表"), QStringLiteral("考试"), QStringLiteral("成绩"),
                QStringLiteral("主修"), QStringLiteral("作业"), QStringLiteral("实践")};
    }
    std::shared_ptr<LoginTestEnv::Script> m_script;
    QPointer<LoginTestEnv> m_env;
    QString m_username;
    QString m_password;
};

}  // namespace

LoginTestEnv::LoginTestEnv(QObject* parent) : QObject(parent) {}

LoginTestEnv::~LoginTestEnv()
{
    tearDown();
}

// tearDown() runs first so that a second call starts with a new folder, a new script and counts at
// zero.
void LoginTestEnv::setUp()
{
    tearDown();
    m_dir = std::make_unique<QTemporaryDir>();
    m_script = std::make_shared<Script>();
    m_finished = 0;
    DiagnosticLogService::instance().setFoldersForTesting(m_dir->filePath(QStringLiteral("log")),
                                                          m_dir->filePath(QStringLiteral("log")));
    DiagnosticLogService::instance().resetForTesting();
    // Keeps the refresh locks in the scratch folder, so a lock held elsewhere on the computer
    // cannot affect a test.
    RefreshCoordinator::useStore(std::make_shared<RefreshCoordinationStore>(m_dir->filePath(QStringLiteral("locks"))));
    // The factory captures the shared script and a guarded pointer instead of this, so a spider
    // created after the environment is destroyed finds a null pointer and not a dangling one.
    auto script = m_script;
    QPointer<LoginTestEnv> self(this);
    SpiderFactory::install([script, self](const QString& username, const QString& password, bool) {
        return std::make_shared<FormSpider>(script, self.data(), username, password);
    });
    LoginFormState::setFinishedObserver([self] {
        if (self) {
            ++self->m_finished;
        }
    });
    // As start-up does: views that fail to build go to the application-error log.
    ScholarErrorHandler::installAsErrorView();
    AppErrorLog::instance()->clear();
}

void LoginTestEnv::tearDown()
{
    if (!m_dir) {
        return;
    }
    // Resumes logins still on hold, which would otherwise stay suspended. The script they read
    // exists until further down, and their own copies keep it alive beyond that.
    emit released();
    SpiderFactory::install({});
    LoginFormState::setFinishedObserver({});
    RefreshCoordinator::useStore(nullptr);
    ErrorView::install({});
    AppErrorLog::instance()->clear();
    // Flushing comes while the scratch folder still exists and is still set, so that pending log
    // lines are written there and not to the default folders restored below.
    DiagnosticLogService::instance().flush();
    DiagnosticLogService::instance().resetForTesting();
    DiagnosticLogService::instance().setFoldersForTesting({}, {});
    m_script.reset();
    m_dir.reset();
}

// Invalid and null entries become nullopt, anything else its text: [null, "x"] gives {nullopt,
// "x"}. setUp() must have run, since m_script is used unchecked.
void LoginTestEnv::setLoginResult(const QVariantList& entries)
{
    LoginResult result;
    for (const QVariant& entry : entries) {
        if (!entry.isValid() || entry.isNull() || entry.metaType().id() == QMetaType::Nullptr) {
            result.append(std::nullopt);
        } else {
            result.append(entry.toString());
        }
    }
    m_script->loginResult = result;
}

// Applies to logins that start afterwards. Setting it to false does not resume one that is already
// waiting; release() does that.
void LoginTestEnv::hold(bool held)
{
    m_script->held = held;
}

// Resumes the logins waiting at this moment. The hold flag stays as it is, so the next login waits
// again until hold(false) is called.
void LoginTestEnv::release()
{
    emit released();
}

// The script exists between setUp() and tearDown(), so this and the three getters below give zero
// or an empty string outside that span.
int LoginTestEnv::logins() const
{
    return m_script ? m_script->logins : 0;
}

int LoginTestEnv::refreshes() const
{
    return m_script ? m_script->refreshes : 0;
}

QString LoginTestEnv::lastUsername() const
{
    return m_script ? m_script->username : QString();
}

QString LoginTestEnv::lastPassword() const
{
    return m_script ? m_script->password : QString();
}

QString LoginTestEnv::logText() const
{
    return QCoro::waitFor(DiagnosticLogService::instance().recentText());
}

QString LoginTestEnv::screensFolder() const
{
    const QString folder =
        screenshotDir() + QStringLiteral("/option");
    QDir().mkpath(folder);
    return QDir::cleanPath(folder);
}

// Adds one fixed to-do along with the semester. Both are appended, so a second call leaves two
// to-dos with the id "t1".
void LoginTestEnv::giveSemester(const QString& name)
{
    if (auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar)) {
        holder->value().semesters.append(Semester(name));
        Todo todo;
        todo.id = QStringLiteral("t1");
        todo.title = QStringLiteral("实验报告");
        todo.courseName = QStringLiteral("数据结构");
        holder->value().todos.append(todo);
        holder->refresh();
    }
}

// The graduate flag changes just the username; both kinds of student get the same sample data.
void LoginTestEnv::giveDemoData(bool graduate)
{
    if (auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar)) {
        Scholar& student = holder->value();
        student.isLoggedIn = true;
        student.username = graduate ? QStringLiteral("2200100001") : MockSpider::demoUsername();
        // The update times are set after the sample is applied, so whatever this call does to
        // them, they end up at the current time.
        student._applyFetchResult(MockSpider::sampleResult());
        // Fetched just now, as a refresh marks it.
        student.lastUpdateTimeGrade = student.lastUpdateTimeCourse = student.lastUpdateTimeHomework = Clock::now();
        holder->refresh();
    }
}

// Ages are in seconds and a negative one means never updated. With (1.5, -1, 0), grades are 1500
// ms old, courses were never fetched and homework is current. All are measured from one reading of
// the clock, so their differences are exact.
void LoginTestEnv::setUpdatedAgo(double grade, double course, double homework)
{
    if (auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar)) {
        const DateTime now = Clock::now();
        auto ago = [&](double seconds) {
            return seconds < 0 ? Scholar::neverUpdated() : now - std::chrono::milliseconds(qint64(seconds * 1000));
        };
        Scholar& student = holder->value();
        student.lastUpdateTimeGrade = ago(grade);
        student.lastUpdateTimeCourse = ago(course);
        student.lastUpdateTimeHomework = ago(homework);
        holder->refresh();
    }
}

void LoginTestEnv::setFigures(double credit, double gpa5)
{
    if (auto* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar)) {
        // The same figure goes into both GPA lists, so a test sees it without having to know which
        // one the setting selects.
        holder->value().credit = credit;
        // Whichever GPA rule the settings hold.
        holder->value().gpa[0] = gpa5;
        holder->value().aboardGpa[0] = gpa5;
        holder->refresh();
    }
}

// The meta-object code, compiled with this file rather than in a separate unit of its own.
#include "moc_login_test_env.cpp"
