/*
 * Keeps the tutorial and step index behind one page, and starts the store and page work its
 * buttons ask for. Moves pass through go(), which updates the index, signals the view and saves in
 * the background. Finishing, muting and the "more" sheet run as detached coroutines that may
 * outlast the controller, so they hold copies of the tutorial and QPointers that turn null. After
 * each wait they check the page before they touch it.
 */
#include "tutorial/tutorial_page_controller.h"

#include "design/brisel_menu_item.h"
#include "design/modal_kit.h"
#include "tutorial/tutorial_entry.h"
#include "tutorial/tutorial_progress.h"
#include "tutorial/tutorial_registry.h"
#include "tutorial/tutorial_router.h"
#include "tutorial/tutorial_store.h"
#include "utils/run_detached.h"

#include <QtGlobal>

namespace {

const QString kTutorialPageWork = QStringLiteral("[tutorial]");

// Taken by value: the coroutine's frame then owns its copy while it is suspended, long after the
// caller's locals are gone.
QCoro::Task<> saveShown(Tutorial tutorial, int index)
{
    co_await TutorialStore::instance().saveProgress(tutorial, index);
}

QCoro::Task<> finishTutorial(Tutorial tutorial, QPointer<QQuickItem> page)
{
    co_await TutorialStore::instance().markSeen(tutorial);
    // The student may have left during the save above; a page already gone must not be closed
    // again.
    if (TutorialScreens::isMounted(page)) {
        TutorialScreens::closePage(page);
    }
}

QCoro::Task<> muteTutorial(Tutorial tutorial, QPointer<QQuickItem> page)
{
    co_await TutorialStore::instance().mute(tutorial);
    if (TutorialScreens::isMounted(page)) {
        TutorialScreens::closePage(page);
    }
}

QCoro::Task<> showMoreSheet(QPointer<TutorialPageController> controller, QPointer<QQuickItem> page)
{
    // A bottom sheet, not a menu at some earlier right click.
    ModalKit::instance()->clearRightClick();
    QList<BriselMenuItem> items{{QStringLiteral("回到第一步"), {}, false, {}},
                                {QStringLiteral("不再提示这篇"), {}, true, {}}};
    const QVariant answer = co_await showBriselMenu(items);
    // An invalid answer carries no chosen item. The controller and the page are checked as well,
    // since either can go while the sheet is open.
    if (!answer.isValid() || !controller || !TutorialScreens::isMounted(page)) {
        co_return;
    }
    const QString label = answer.value<BriselMenuItem>().label;
    // The choice is recognised by its label, so these texts must stay the same as those in the
    // item list above.
    if (label == QStringLiteral("回到第一步")) {
        controller->go(0);
    } else if (label == QStringLiteral("不再提示这篇")) {
        // Copied out before the wait, because the controller may be deleted while the mute is
        // being saved.
        const Tutorial tutorial = controller->tutorial();
        co_await muteTutorial(tutorial, page);
    }
}

}  // namespace

TutorialPageController::TutorialPageController(QObject* parent) : QObject(parent) {}

void TutorialPageController::setTutorialId(const QString& id)
{
    if (id == m_tutorial.id) {
        return;
    }
    const Tutorial* found = TutorialRegistry::byId(id);
    // An unknown id gives a tutorial without steps that keeps the id, so the property reads back
    // what was set, step() is empty and isLast() is true.
    setTutorial(found ? *found : Tutorial{id, {}, {}, TutorialGroup::basics, TutorialAudience::everyone, {}, 1});
}

bool TutorialPageController::loadTutorialJson(const QString& json)
{
    try {
        // parse throws on malformed text; the catch below keeps that from passing into QML. The
        // tutorial on screen is replaced only after the whole list was read.
        const QList<Tutorial> list = TutorialRegistry::parse(json.toUtf8());
        if (list.isEmpty()) {
            return false;
        }
        setTutorial(list.first());
        return true;
    } catch (...) {
        return false;
    }
}

void TutorialPageController::setTutorial(const Tutorial& tutorial)
{
    m_tutorial = tutorial;
    m_index = TutorialStore::instance().lastIndex(m_tutorial);
    // Both signals are needed even when the index number is unchanged: step, ratio and the labels
    // are announced through indexChanged only. Both members are set first, so handlers see a
    // matching pair.
    emit tutorialChanged();
    emit indexChanged();
}

void TutorialPageController::setPage(QQuickItem* page)
{
    if (page == m_page) {
        return;
    }
    m_page = page;
    emit pageChanged();
}

double TutorialPageController::ratio() const
{
    return TutorialProgress::ratio(m_index, stepCount());
}

QString TutorialPageController::counterText() const
{
    return QStringLiteral("%1 / %2").arg(m_index + 1).arg(stepCount());
}

QString TutorialPageController::mainLabel() const
{
    return isLast() ? QStringLiteral("看完了") : QStringLiteral("下一步");
}

QVariantMap TutorialPageController::step() const
{
    // Without steps the index is 0 and the count is 0, so this returns before at() is reached.
    if (m_index < 0 || m_index >= stepCount()) {
        return {};
    }
    return buildTutorialStep(m_tutorial.steps.at(m_index));
}

void TutorialPageController::go(int index)
{
    const int n = stepCount();
    // With four steps, 7 becomes 3 and -1 becomes 0. No steps is handled apart, as qBound needs an
    // upper limit that is not below the lower.
    m_index = n < 1 ? 0 : qBound(0, index, n - 1);
    emit indexChanged();
    const Tutorial tutorial = m_tutorial;
    const int shown = m_index;
    // The lambda is no coroutine itself: it hands copies to saveShown, whose frame owns them, so
    // nothing refers to the lambda's captures or to this controller later.
    runDetached([tutorial, shown] { return saveShown(tutorial, shown); }, kTutorialPageWork);
}

void TutorialPageController::next()
{
    // Also true without steps (0 >= -1), so the main button then finishes.
    if (isLast()) {
        finish();
    } else {
        go(m_index + 1);
    }
}

void TutorialPageController::finish()
{
    const Tutorial tutorial = m_tutorial;
    QPointer<QQuickItem> page = m_page;
    runDetached([tutorial, page] { return finishTutorial(tutorial, page); }, kTutorialPageWork);
}

void TutorialPageController::showMore()
{
    QPointer<TutorialPageController> self(this);
    QPointer<QQuickItem> page = m_page;
    runDetached([self, page] { return showMoreSheet(self, page); }, kTutorialPageWork);
}

void TutorialPageController::handleTarget(int target)
{
    if (target < 0) {
        return;
    }
    // The page may be unset or already closed; closePage does nothing then and the target is still
    // opened.
    TutorialScreens::closePage(m_page);
    openTutorialTarget(TutorialTarget(target));
}
