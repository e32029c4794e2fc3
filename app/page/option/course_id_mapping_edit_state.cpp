/*
 * Changes the course-code mapping list inside the settings controller's record and has the grades
 * regrouped under the new list. remove() starts that regrouping itself, while add() leaves it to
 * the caller, who must follow a true result with recalculate(). The regrouping runs detached on
 * the scholar holder and may outlive the editor. Without a controller the list cannot be changed
 * and mappings() is null.
 */
#include "page/option/course_id_mapping_edit_state.h"

#include "design/app_page_route.h"
#include "design/modal_kit.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "model/course_id_map.h"
#include "page/option/option_hooks.h"
#include "utils/locator.h"
#include "utils/run_detached.h"

CourseIdMappingEditState::CourseIdMappingEditState(QObject* parent)
    : CourseIdMappingEditState(Locator::tryFind<OptionController>(OptionController::locatorTag), parent)
{
}

CourseIdMappingEditState::CourseIdMappingEditState(OptionController* controller, QObject* parent)
    : QObject(parent), m_controller(controller)
{
}

QObject* CourseIdMappingEditState::mappings() const
{
    // Hands out the list itself, not a copy, so the page's model is the same object that add() and
    // remove() change.
    return m_controller ? &m_controller->option().courseIdMappingList : nullptr;
}

QString CourseIdMappingEditState::rowText(const QString& comment, const QString& id1, const QString& id2)
{
    return comment + QStringLiteral("： ") + id1 + QStringLiteral(" <-> ") + id2;
}

bool CourseIdMappingEditState::isComplete(const QString& id1, const QString& id2, const QString& comment)
{
    return !id1.isEmpty() && !id2.isEmpty() && !comment.isEmpty();
}

void CourseIdMappingEditState::remove(int row)
{
    // When removeAt() returns false the grades are not regrouped.
    if (!m_controller || !m_controller->option().courseIdMappingList.removeAt(row)) {
        return;
    }
    recalculate();
}

bool CourseIdMappingEditState::add(const QString& id1, const QString& id2, const QString& comment)
{
    if (!m_controller || !isComplete(id1, id2, comment)) {
        return false;
    }
    CourseIdMapList& list = m_controller->option().courseIdMappingList;
    // Every code stays in at most one mapping: a new one replaces any that mentions either code.
    list.removeWhere([&](const CourseIdMap& m) {
        // With A <-> B and C <-> D stored, adding B <-> C drops both, since each shares a code
        // with it.
        return m.id1 == id1 || m.id2 == id1 || m.id1 == id2 || m.id2 == id2;
    });
    // Appending comes after the removal, because the new mapping would match the condition above
    // and be removed itself.
    list.add(CourseIdMap{id1, id2, comment});
    return true;
}

void CourseIdMappingEditState::recalculate()
{
    if (!m_controller) {
        return;
    }
    QPointer<ScholarHolder> scholar = m_controller->scholarHolder();
    // Captures the holder and not this, so closing the editor does not disturb a running
    // recalculation.
    runDetached([scholar] { return regroup(scholar); }, QStringLiteral("[Miravet] 课程代码映射后重算绩点失败"));
}

QCoro::Task<void> CourseIdMappingEditState::regroup(QPointer<ScholarHolder> scholar)
{
    if (!scholar) {
        co_return;
    }
    QCoro::Task<void> recalculation = scholar->value().recalculateGpa();
    co_await std::move(recalculation);
    // Tested again because the holder may have been destroyed while the recalculation was
    // suspended.
    if (scholar) {
        scholar->refresh();
    }
}

void CourseIdMappingEditState::openForm()
{
    ModalKit::instance()->openPopup(QStringLiteral("../page/option/CourseIdMappingEditForm.qml"),
                                    {{QStringLiteral("editor"), QVariant::fromValue<QObject*>(this)}}, true);
}

void CourseIdMappingEditState::installHook()
{
    OptionHooks::instance()->courseIdMappingEditPage = [] {
        Navigator::instance()->push(
            appPageRoute(QmlModule::url(QStringLiteral("page/option/CourseIdMappingEditPage.qml"))));
    };
}
