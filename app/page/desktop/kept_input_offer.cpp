/*
 * Offers the user the unsaved input that an earlier run left in the store. read() builds an offer
 * only when something was kept, and the offer is registered with UnsavedInput while it holds the
 * list. offer() starts the question once; the answer either reopens the kept places or deletes
 * their files. An answer, discardUnsaved() and letGoKept() each empty m_kept and unregister the
 * offer, so whichever comes first settles it and a question still open then does nothing.
 */
#include "page/desktop/kept_input_offer.h"

#include "design/kept_input_store.h"
#include "design/kit_alert.h"
#include "page/scholar/course_detail/course_mount_sections.h"
#include "page/task/kept_task_draft.h"
#include "utils/dev_log.h"
#include "utils/run_detached.h"

#include <QPointer>

namespace {

QCoro::Task<void> reopenKeptTask(UnsavedInput::Kept kept)
{
    const bool opened = co_await KeptTaskDraft::reopen(std::move(kept));
    Q_UNUSED(opened);
}

// The offer may be destroyed before this runs; the QPointer is then null and no question is shown.
QCoro::Task<void> askAboutKept(QPointer<KeptInputOffer> offer)
{
    if (offer) {
        co_await offer->ask();
    }
}

}  // namespace

std::unique_ptr<KeptInputOffer> KeptInputOffer::read()
{
    QList<UnsavedInput::Kept> kept = KeptInputStore::read();
    if (kept.isEmpty()) {
        return nullptr;
    }
    return std::unique_ptr<KeptInputOffer>(new KeptInputOffer(std::move(kept)));
}

KeptInputOffer::KeptInputOffer(QList<UnsavedInput::Kept> kept) : m_kept(std::move(kept))
{
    UnsavedInput::add(this);
}

KeptInputOffer::~KeptInputOffer()
{
    // Often a repeat, since the offer is already unregistered once it has been settled; it matters
    // when the question was never answered.
    UnsavedInput::remove(this);
}

QString KeptInputOffer::title()
{
    return QStringLiteral("上次退出时有没保存的内容");
}

QString KeptInputOffer::message(const QList<UnsavedInput::Kept>& kept)
{
    int tasks = 0;
    int pages = 0;
    int comments = 0;
    for (const UnsavedInput::Kept& k : kept) {
        if (k.kind == KeptTaskDraft::kNewTask) {
            ++tasks;
        } else if (k.kind == KeptTaskDraft::kTaskPage) {
            ++pages;
        } else {
            // Every kind other than the two task kinds is counted as a course comment, so a new
            // kind needs its own branch here.
            ++comments;
        }
    }
    // Zero counts are left out: two new tasks and one comment give "2 条没写完的新待办、1 条没发出的课程评论".
    QStringList parts;
    if (tasks > 0) {
        parts << QStringLiteral("%1 条没写完的新待办").arg(tasks);
    }
    if (pages > 0) {
        parts << QStringLiteral("%1 条待办详情里没保存的修改").arg(pages);
    }
    if (comments > 0) {
        parts << QStringLiteral("%1 条没发出的课程评论").arg(comments);
    }
    return QStringLiteral("退出（注销或关机）时，") + parts.join(QStringLiteral("、")) +
           QStringLiteral("替你留了下来。继续编辑会把它们重新打开；放弃就删掉，连同为它们添加的附件。");
}

void KeptInputOffer::offer()
{
    if (m_asked || m_kept.isEmpty()) {
        return;
    }
    // Never reset, so a question closed without an answer is not shown again by this object.
    m_asked = true;
    QPointer<KeptInputOffer> self(this);
    // The lambda passes self on by value and is no coroutine itself, so the question does not
    // depend on the lambda's captures staying alive.
    runDetached([self] { return askAboutKept(self); }, kMiravetTag);
}

QCoro::Task<void> KeptInputOffer::ask()
{
    QPointer<KeptInputOffer> self(this);
    const QStringList actions{QStringLiteral("放弃"), QStringLiteral("继续编辑")};
    // Indexes into actions: 0 is "放弃", marked destructive, and 1 is "继续编辑".
    const QList<int> destructive{0};
    const QString text = message(m_kept);
    const std::optional<int> answer = co_await showKitAlert(title(), text, actions, 1, false, destructive);
    // While the alert was open the offer may have been destroyed, or its list emptied by
    // discardUnsaved() or letGoKept(); touching the store now would undo what they settled.
    if (!self || self->m_kept.isEmpty()) {
        co_return;
    }
    if (!answer) {
        // Closed without an answer (the window going, say): nothing is decided, and the next
        // start offers it again.
        devLog(kMiravetTag, QStringLiteral("上次留下的没保存内容没有得到回答，下次启动再问"));
        co_return;
    }
    // Taking the list out first means a later discardUnsaved() finds no entries and cannot delete
    // attachments that the reopened places use again.
    const QList<UnsavedInput::Kept> kept = std::exchange(self->m_kept, {});
    UnsavedInput::remove(self);
    // Answered: the file goes first, so that nothing is ever offered twice.
    KeptInputStore::clear();
    UnsavedInput::forgetKept();
    if (answer == 1) {
        self->restore(kept);
    } else {
        KeptInputStore::removeFiles(kept);
    }
}

void KeptInputOffer::restore(const QList<UnsavedInput::Kept>& kept)
{
    // In the order the places were opened: the last one opened lies on top again.
    for (const UnsavedInput::Kept& k : kept) {
        if (k.kind == CourseMountSections::kKeptKind) {
            CourseMountSections::reopenKept(k);
        } else {
            // Captures a copy of the entry, because the detached work may outlast this loop and
            // the caller's list.
            runDetached([k] { return reopenKeptTask(k); }, kMiravetTag);
        }
    }
}

// Has the effect of answering "放弃" without asking: the stored record and the attachments both go.
void KeptInputOffer::discardUnsaved()
{
    const QList<UnsavedInput::Kept> kept = std::exchange(m_kept, {});
    UnsavedInput::remove(this);
    KeptInputStore::clear();
    KeptInputStore::removeFiles(kept);
}

// Unlike discardUnsaved(), leaves the store and the attachment files alone and only drops this
// object's hold on them.
void KeptInputOffer::letGoKept()
{
    // Kept again by the run that ends now: the file is written anew with it.
    m_kept.clear();
    UnsavedInput::remove(this);
}
