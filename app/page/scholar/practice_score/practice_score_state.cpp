/*
 * Turns the shared student record into maps of finished texts for the practice-score views and
 * pushes their pages. The member columns() and categoryPage() fetch the record through student()
 * and pass it to the static overloads, which work on any Scholar given to them. Wording and
 * grouping come from PracticeScoreTexts; this code chooses the keys that QML reads, so renaming
 * one means changing the views too. Nothing is cached, so each call reflects the record at that
 * moment.
 */
#include "page/scholar/practice_score/practice_score_state.h"

#include "design/app_page_route.h"
#include "design/navigator.h"
#include "design/qml_module.h"
#include "model/shared_values.h"
#include "page/scholar/practice_score/practice_score_texts.h"
#include "utils/locator.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace T = PracticeScoreTexts;

PracticeScoreState* PracticeScoreState::instance()
{
    // Created on first use and never deleted; create() hands the same object to QML.
    static PracticeScoreState* state = new PracticeScoreState();
    return state;
}

PracticeScoreState* PracticeScoreState::create(QQmlEngine*, QJSEngine*)
{
    PracticeScoreState* state = instance();
    // The object is shared with C++ callers through instance(), so an engine must not delete it.
    QJSEngine::setObjectOwnership(state, QJSEngine::CppOwnership);
    return state;
}

const Scholar& PracticeScoreState::student()
{
    // The function returns a reference, so the fallback record has to be static to outlive the
    // call.
    static const Scholar empty;
    const ScholarHolder* holder = Locator::tryFind<ScholarHolder>(SharedTags::scholar);
    return holder ? holder->value() : empty;
}

QVariantMap PracticeScoreState::columns() const
{
    return columns(student());
}

QVariantMap PracticeScoreState::categoryPage(int category) const
{
    return categoryPage(student(), category);
}

QVariantMap PracticeScoreState::columns(const Scholar& scholar)
{
    return {
        {QStringLiteral("values"), QStringList{T::figure(scholar.pt2), T::figure(scholar.pt3), T::figure(scholar.pt4)}},
        {QStringLiteral("passedLine"), T::passedLine(scholar.practiceMyPassed, scholar.practiceLyPassed)},
    };
}

// The total is the stored figure of the category, not a sum over the items, so it may differ from
// what the counted cards add up to. A category outside 1 to 3 still yields a full map, with the
// general title and a total of "0.00".
QVariantMap PracticeScoreState::categoryPage(const Scholar& scholar, int category)
{
    // One grouping feeds the counts line, the section titles and both lists, which keeps their
    // numbers in agreement.
    const T::Groups groups = T::group(scholar.practiceScoreItems, category);
    QVariantList counted;
    for (const PracticeScoreItem& item : groups.counted) {
        counted << itemMap(item);
    }
    QVariantList others;
    for (const PracticeScoreItem& item : groups.others) {
        others << itemMap(item);
    }
    const QString title = T::categoryTitle(category);
    return {
        {QStringLiteral("title"), title},
        {QStringLiteral("navTitle"), title + QStringLiteral("项目")},
        {QStringLiteral("total"), T::figure(T::categoryTotal(scholar, category))},
        {QStringLiteral("countsLine"), T::countsLine(int(groups.counted.size()), int(groups.others.size()))},
        {QStringLiteral("summarySource"), QStringLiteral("记点来源：") + T::summarySourceLabel(scholar.practiceSummarySource)},
        {QStringLiteral("dataSource"), QStringLiteral("项目明细来源：") + T::dataSourceLabel(scholar.practiceDataSource)},
        {QStringLiteral("updatedText"), QStringLiteral("更新时间：") + T::timeText(scholar.practiceUpdatedAt)},
        {QStringLiteral("summaryStale"), scholar.practiceSummaryStale},
        {QStringLiteral("detailsStale"), scholar.practiceDetailsStale},
        {QStringLiteral("detailsAvailable"), scholar.practiceDetailsAvailable},
        {QStringLiteral("noDetailsText"), T::noDetailsText(scholar.practiceDataSource)},
        {QStringLiteral("countedTitle"), T::sectionTitle(T::kCountedTitle, int(groups.counted.size()))},
        {QStringLiteral("othersTitle"), T::sectionTitle(T::kOthersTitle, int(groups.others.size()))},
        {QStringLiteral("counted"), counted},
        {QStringLiteral("others"), others},
    };
}

QVariantMap PracticeScoreState::itemMap(const PracticeScoreItem& item)
{
    QVariantList rows;
    for (const T::DetailRow& row : T::detailRows(item)) {
        rows << QVariantMap{{QStringLiteral("label"), row.label}, {QStringLiteral("value"), row.value}};
    }
    // Read once, so that the flag and the note below cannot disagree.
    const bool counts = item.countsTowardTotal();
    // The id travels as text because a JavaScript number holds whole numbers exactly only up to
    // 2^53.
    return {
        {QStringLiteral("id"), QString::number(item.id)},
        {QStringLiteral("projectName"), item.projectName},
        {QStringLiteral("statusText"), T::statusText(item)},
        {QStringLiteral("counts"), counts},
        {QStringLiteral("typeLine"), item.projectType + QStringLiteral(" · ") + item.qualityType},
        {QStringLiteral("updatedText"), QStringLiteral("更新于 ") + T::timeText(item.updatedAt)},
        {QStringLiteral("cardScore"), T::cardScore(item)},
        {QStringLiteral("rows"), rows},
        {QStringLiteral("note"), counts ? QString() : T::kNotCountedNote},
    };
}

void PracticeScoreState::openCategory(int category) const
{
    Navigator::instance()->push(appPageRoute(
        QmlModule::url(QStringLiteral("page/scholar/practice_score/PracticeScorePage.qml")),
        {{QStringLiteral("category"), category}}));
}

void PracticeScoreState::openDetail(const QVariantMap& item) const
{
    // The route carries the whole item map rather than an id, so the detail page receives the
    // texts as they were when categoryPage() built them.
    Navigator::instance()->push(appPageRoute(
        QmlModule::url(QStringLiteral("page/scholar/practice_score/PracticeScoreDetailPage.qml")),
        {{QStringLiteral("item"), item}}));
}
