/*
 * Carries a sign-in from the popup form to a stored account and fetched data. open() creates the
 * state and its popup, attach() ties their lifetimes together and starts the prefill, and signIn()
 * launches runSignIn(), which ends in succeed() or fail(). The user may close the form while a
 * coroutine is suspended, so mounted() is asked again before the popup or a dialog is used.
 * m_running counts the launched coroutines, and the object deletes itself once the popup is
 * destroyed and that count is 0.
 */
#include "login_form_state.h"

#include "database/database_helper.h"
#include "design/kit_alert.h"
#include "design/modal_kit.h"
#include "design/modal_request.h"
#include "mod/auto_relogin.h"
#include "mod/database_mod_ext.h"
#include "mod/ecard_widget_messenger.h"
#include "mod/friendly_error.h"
#include "mod/login_criteria.h"
#include "mod/option_controller.h"
#include "mod/options_box_relogin_options.h"
#include "model/shared_values.h"
#include "page/diagnostics/diagnostic_screens.h"
#include "services/diagnostic_log_line.h"
#include "utils/dev_log.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <exception>

namespace {

std::function<void()>& finishedObserver()
{
    // A static inside the function is built on first use, so setting the observer does not depend
    // on the initialization order of other globals.
    static std::function<void()> observer;
    return observer;
}

}  // namespace

LoginFormState::LoginFormState(QObject* parent) : QObject(parent) {}

LoginFormState* LoginFormState::open()
{
    auto* state = new LoginFormState();
    QPointer<QObject> popup;
    ModalRequest* request = ModalKit::instance()->openPopup(
        QStringLiteral("../page/option/LoginForm.qml"), {{QStringLiteral("form"), QVariant::fromValue<QObject*>(state)}},
        true, {}, &popup);
    // Without a popup, attach() never runs and no destroyed signal would free the state, so it is
    // deleted here directly.
    if (!popup) {
        delete state;
        return nullptr;
    }
    state->attach(popup, request);
    return state;
}

void LoginFormState::setFinishedObserver(std::function<void()> observer)
{
    finishedObserver() = std::move(observer);
}

void LoginFormState::attach(QObject* popup, ModalRequest* request)
{
    m_popup = popup;
    m_request = request;
    connect(popup, &QObject::destroyed, this, [this] {
        m_popupGone = true;
        deleteWhenDone();
    });
    // Counted before the launch, so a popup destroyed while the read is pending cannot free the
    // object. The coroutine takes the count back itself.
    ++m_running;
    QPointer<LoginFormState> self(this);
    runDetached([self] { return self ? self->prefillRememberedAccount() : QCoro::Task<void>(); }, kMiravetTag);
}

QCoro::Task<void> LoginFormState::prefillRememberedAccount()
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (db) {
        try {
            QCoro::Task<Tuple<QString, QString>> read = DatabaseModExt::rememberedAccount(*db);
            const Tuple<QString, QString> account = co_await std::move(read);
            if (mounted()) {
                emit prefill(account.item1, account.item2);
            }
        } catch (...) {
            // An unreadable account leaves the fields as they are.
        }
    }
    // A missing database and a failed read both arrive here. An early return above would leave
    // m_running at 1 or more, and the object would never be deleted.
    --m_running;
    deleteWhenDone();
}

bool LoginFormState::mounted() const
{
    // An existing popup object is not enough: once its request is done the form counts as closed,
    // even if the object has not been destroyed yet.
    return m_popup && m_request && !m_request->isDone();
}

void LoginFormState::setBusy(bool busy)
{
    if (busy == m_busy) {
        return;
    }
    m_busy = busy;
    emit busyChanged();
}

void LoginFormState::deleteWhenDone()
{
    // If the popup goes during a sign-in, m_running is still 1 and the object stays; the end of
    // runSignIn() brings it to 0 and deletes it. deleteLater() is used because the callers are
    // still running inside this object.
    if (m_popupGone && m_running == 0) {
        deleteLater();
    }
}

void LoginFormState::signIn(const QString& username, const QString& password)
{
    if (m_busy) {
        return;
    }
    // Set before the coroutine is launched, so a second press is already turned away by the check
    // above.
    setBusy(true);
    ++m_started;
    ++m_running;
    QPointer<LoginFormState> self(this);
    runDetached(
        [self, username, password] { return self ? self->runSignIn(username, password) : QCoro::Task<void>(); },
        kMiravetTag);
}

void LoginFormState::showConnectivityPanel(QObject* context)
{
    DiagnosticScreens::instance()->showConnectivityPanel(context);
}

QCoro::Task<void> LoginFormState::runSignIn(QString username, QString password)
{
    LoginResult result;
    std::exception_ptr error;
    try {
        ScholarHolder& holder = Locator::find<ScholarHolder>(SharedTags::scholar);
        Scholar& student = holder.value();
        // login() takes no arguments, so the credentials must be in the student record before it
        // is called. They stay there when the sign-in fails.
        student.username = username;
        student.password = password;
        holder.refresh();
        QCoro::Task<LoginResult> login = student.login();
        result = co_await std::move(login);
    } catch (...) {
        // The exception is kept for later because co_await is not allowed inside a catch block,
        // and the failure path has to await its alert.
        error = std::current_exception();
    }

    try {
        if (!error && LoginCriteria::succeeded(result)) {
            QCoro::Task<void> success = succeed(result, username, password);
            co_await std::move(success);
        } else {
            QString message;
            if (error) {
                message = FriendlyError::shortText(error, QStringLiteral("登录没成功，请稍后重试"));
            } else {
                FailureText first;
                for (const FailureText& entry : result) {
                    // Takes the first entry with visible text: for an unset entry, "  " and "超时"
                    // that is "超时". If none qualifies, first stays unset and is passed on with the
                    // general text.
                    if (entry && !entry->trimmed().isEmpty()) {
                        first = entry;
                        break;
                    }
                }
                message = FriendlyError::shortText(first, QStringLiteral("登录没成功，请稍后重试"));
            }
            QCoro::Task<void> failure = fail(message);
            co_await std::move(failure);
        }
    } catch (...) {
        // An exception from the closing steps must not leave the form busy, or signIn() would
        // ignore further presses.
        setBusy(false);
    }

    --m_running;
    if (const auto& observer = finishedObserver()) {
        // The observer runs before deleteWhenDone(), after the last use of the popup and dialogs.
        observer();
    }
    deleteWhenDone();
}

// The account is stored and the data fetched whether or not the form is still open; mounted()
// decides just about closing the popup and showing the hint.
QCoro::Task<void> LoginFormState::succeed(LoginResult result, QString username, QString password)
{
    ScholarHolder& holder = Locator::find<ScholarHolder>(SharedTags::scholar);
    if (DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db)) {
        try {
            OptionsBoxReloginOptions options(*db);
            QCoro::Task<void> clearMark = AutoReloginStore::setUserLoggedOut(options, false);
            co_await std::move(clearMark);
        } catch (...) {
            // The next start then does not sign in by itself; the sign-in still stands.
        }
        // A try block of its own, so a failure to clear the logged-out mark does not keep the
        // account from being remembered.
        try {
            QCoro::Task<> remember = DatabaseModExt::rememberAccount(*db, username, password);
            co_await std::move(remember);
        } catch (...) {
            // The form then opens empty next time; the sign-in still stands.
        }
    }
    try {
        ScholarHolder* target = &holder;
        QCoro::Task<QList<FailureText>> fetch =
            holder.value().refresh(RefreshOrigin::foreground, [target] { target->refresh(); });
        const QList<FailureText> ignored = co_await std::move(fetch);
        Q_UNUSED(ignored);
    } catch (...) {
        // The academic screens show what the first fetch could not get.
    }
    // Also reached when the fetch threw, so the holder's listeners are told of whatever did
    // arrive.
    holder.refresh();
    // The form stays busy through the first fetch, not just through the login itself.
    setBusy(false);
    if (auto* controller = Locator::tryFind<OptionController>(OptionController::locatorTag)) {
        controller->setPushOnGradeChange(false);
    }

    // The popup closes (when it is still shown) before the hint, which it no longer covers.
    const bool wasMounted = mounted();
    if (wasMounted) {
        QMetaObject::invokeMethod(m_popup.data(), "dismiss");
    }
    const QString hint = LoginCriteria::degradedHint(result, holder.value().isGrs());
    // Uses the value saved before the dismiss, because mounted() may already be false here and the
    // hint would be lost.
    if (!hint.isEmpty() && wasMounted) {
        const QString title = QStringLiteral("部分模块暂不可用");
        const QStringList actions{QStringLiteral("知道了")};
        const std::optional<int> answer = co_await showKitAlert(title, hint, actions, 0, true);
        Q_UNUSED(answer);
    }
    co_await ECardWidgetMessenger::update();
}

QCoro::Task<void> LoginFormState::fail(QString message)
{
    // Cleared before the alert, and the popup is not dismissed, so the user can correct the fields
    // and try again. With the form gone, the message is dropped.
    setBusy(false);
    if (!mounted()) {
        co_return;
    }
    const QString title = QStringLiteral("登录失败");
    const QStringList actions{QStringLiteral("知道了")};
    const std::optional<int> answer = co_await showKitAlert(title, message, actions, 0, true);
    Q_UNUSED(answer);
    co_await ECardWidgetMessenger::update();
}
