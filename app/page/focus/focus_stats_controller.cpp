/*
 * Feeds a QML page with focus statistics and runs its two actions, starting a free run and
 * deleting a record. refresh() replaces the single view struct, and the list getters repackage
 * that struct as maps on each read, so they show nothing newer than the last refresh. Both actions
 * are a plain entry point that detaches a coroutine, which redraws once its work is done. As the
 * page can close while a coroutine is suspended, each one holds a QPointer and checks it before
 * touching the controller again. Opening the page is a coroutine too, finished by the page's
 * destruction.
 */
#include "page/focus/focus_stats_controller.h"

#include "database/database_helper.h"
#include "design/app_page_route.h"
#include "design/kit_alert.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "mod/focus/focus_deletion.h"
#include "mod/focus/focus_engine.h"
#include "model/shared_values.h"
#include "page/focus/focus_entry.h"
#include "utils/clock.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

#include <QCoroSignal>
#include <QPointer>
#include <QQuickItem>
#include <QVariantMap>

FocusStatsController::FocusStatsController(QObject* parent) : QObject(parent) {}

// The view is replaced before changed() goes out, because QML reads the getters again in answer to
// that signal. The database lookup may give null, which is handed on to the builder as it is.
void FocusStatsController::refresh()
{
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    m_view = buildFocusStatsFromStore(db, Clock::now());
    emit changed();
}

// The map keys here and in the getters below are the names QML looks up at run time; a key renamed
// on one side only gives undefined there, not a compile error.
QVariantList FocusStatsController::bigStats() const
{
    QVariantList out;
    for (const auto& b : m_view.bigStats) {
        out.append(QVariantMap{{QStringLiteral("caption"), b.caption}, {QStringLiteral("number"), b.number},
                               {QStringLiteral("unit"), b.unit}});
    }
    return out;
}

QVariantList FocusStatsController::week() const
{
    QVariantList out;
    for (const auto& b : m_view.week) {
        out.append(QVariantMap{{QStringLiteral("height"), b.height}, {QStringLiteral("positive"), b.positive},
                               {QStringLiteral("label"), b.label}, {QStringLiteral("weekday"), b.weekday}});
    }
    return out;
}

QVariantList FocusStatsController::cards() const
{
    QVariantList out;
    for (const auto& c : m_view.cards) {
        QVariantList rows;
        for (const auto& r : c.rows) {
            rows.append(QVariantMap{{QStringLiteral("label"), r.label}, {QStringLiteral("value"), r.value},
                                    {QStringLiteral("fill"), r.fill}});
        }
        // "tags" is decided by comparing the card's title with this literal, so a change of the
        // title's wording where the view is built must be made here as well, or the flag turns
        // false.
        out.append(QVariantMap{{QStringLiteral("title"), c.title},
                               {QStringLiteral("line"), c.line},
                               {QStringLiteral("rows"), rows},
                               {QStringLiteral("overflow"), c.overflow},
                               {QStringLiteral("tags"), c.title == QStringLiteral("本月按标签")}});
    }
    return out;
}

QVariantList FocusStatsController::entries() const
{
    QVariantList out;
    for (const auto& e : m_view.entries) {
        out.append(QVariantMap{{QStringLiteral("uid"), e.uid},
                               {QStringLiteral("date"), e.date},
                               {QStringLiteral("time"), e.time},
                               {QStringLiteral("title"), e.title},
                               {QStringLiteral("details"), e.details}});
    }
    return out;
}

void FocusStatsController::startFreeFocus()
{
    QPointer<FocusStatsController> self(this);
    runDetached([self]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_startFreeFocus();
        }
    }, QStringLiteral("[focus] stats"));
}

// The leading :: is needed: inside the class the plain name finds the member startFreeFocus(),
// which returns void.
QCoro::Task<void> FocusStatsController::_startFreeFocus()
{
    QPointer<FocusStatsController> self(this);
    QCoro::Task<std::optional<bool>> started = ::startFreeFocus(this);
    co_await std::move(started);
    if (self) {
        refresh();
    }
}

void FocusStatsController::confirmDelete(const QString& uid)
{
    QPointer<FocusStatsController> self(this);
    runDetached([self, uid]() -> QCoro::Task<void> {
        if (self) {
            co_await self->_confirmDelete(uid);
        }
    }, QStringLiteral("[focus] stats"));
}

// uid is taken by value so that the coroutine frame owns it; a reference could dangle after the
// first suspension.
QCoro::Task<void> FocusStatsController::_confirmDelete(QString uid)
{
    QPointer<FocusStatsController> self(this);
    DatabaseHelper* db = Locator::tryFind<DatabaseHelper>(SharedTags::db);
    if (!db) {
        co_return;
    }
    // The match is copied out, since the list being walked is a temporary that ends with the loop,
    // while the session is needed after the question.
    std::optional<FocusSession> session;
    for (const FocusSession& s : db->getFocusSessions()) {
        if (s.uid == uid) {
            session = s;
            break;
        }
    }
    if (!session) {
        co_return;
    }
    const QString text = session->displayName() + QStringLiteral(" · ") + focusHuman(session->focusedTime)
                         + QStringLiteral("\n") + (session->taskUid ? QStringLiteral("对应待办已累计的时长会一起减掉。") : QString());
    QCoro::Task<std::optional<int>> shown =
        showKitAlert(QStringLiteral("删除这条记录？"), text, {QStringLiteral("取消"), QStringLiteral("删除")}, -1, true, {1});
    // The index follows the button list: 0 cancels, 1 deletes. An empty optional also differs from
    // 1, so dismissing the alert deletes nothing.
    const std::optional<int> chosen = co_await std::move(shown);
    if (chosen != 1) {
        co_return;
    }
    QCoro::Task<> deleted = deleteFocusSessionWithTask(db, *session);
    co_await std::move(deleted);
    // The deletion runs to its end even if the page closed meanwhile; only the redraw depends on
    // the controller.
    if (self) {
        refresh();
    }
}

namespace {

// Turns the page's destruction into a signal of an object that lives in the coroutine's frame, so
// the awaited sender outlasts the page. Having Q_OBJECT in a .cpp is why the .moc is included at
// the end.
class PageGone : public QObject {
    Q_OBJECT
signals:
    void gone();
};

}  // namespace

QCoro::Task<void> openFocusStatsPage()
{
    Navigator* nav = Navigator::instance();
    if (!nav || !nav->hasStack()) {
        co_return;
    }
    QQuickItem* page = nav->push(appPageRoute(QmlModule::url(QStringLiteral("page/focus/FocusStatsPage.qml"))));
    if (!page) {
        co_return;
    }
    PageGone waiter;
    QObject::connect(page, &QObject::destroyed, &waiter, &PageGone::gone);
    co_await qCoro(&waiter, &PageGone::gone);
}

#include "focus_stats_controller.moc"
