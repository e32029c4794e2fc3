#include "design/unsaved_input.h"

#include "design/kit_alert.h"

#include <QList>
#include <QObject>
#include <QQuickItem>

#include <algorithm>

namespace {

QList<UnsavedInput::Holder*>& unsavedHolders()
{
    static QList<UnsavedInput::Holder*> holders;
    return holders;
}

// A question is on screen: a second way out waits for no answer of its own.
bool g_unsavedAsking = false;

// The files named by input kept for the next start.
QStringList& keptFiles()
{
    static QStringList files;
    return files;
}

// Whether `holder` was made in `scope` or under it: its object or one of the objects above it
// (the page or popup that declared it, the popup a sheet's state was handed to) is `scope`. An
// item with no owner of its own is followed through the item it lies in.
bool madeWithin(const UnsavedInput::Holder* holder, const QObject* scope)
{
    const auto* object = dynamic_cast<const QObject*>(holder);
    while (object) {
        if (object == scope) {
            return true;
        }
        const QObject* owner = object->parent();
        if (!owner) {
            if (const auto* item = qobject_cast<const QQuickItem*>(object)) {
                owner = item->parentItem();
            }
        }
        object = owner;
    }
    return false;
}

QList<UnsavedInput::Holder*> holdersWithin(const QObject* scope)
{
    QList<UnsavedInput::Holder*> within;
    if (!scope) {
        return within;
    }
    for (UnsavedInput::Holder* holder : unsavedHolders()) {
        if (madeWithin(holder, scope)) {
            within.append(holder);
        }
    }
    return within;
}

QCoro::Task<bool> askToDiscard()
{
    if (g_unsavedAsking) {
        co_return false;
    }
    g_unsavedAsking = true;
    const QString title = QStringLiteral("放弃没保存的内容？");
    const QStringList actions{UnsavedInput::keepEditing(), QStringLiteral("放弃")};
    const QList<int> destructive{1};
    const std::optional<int> answer = co_await showKitAlert(title, UnsavedInput::pagesLost(), actions, 0, true, destructive);
    g_unsavedAsking = false;
    co_return answer == 1;
}

}  // namespace

QCoro::Task<bool> UnsavedInput::Holder::leaveOwnWay()
{
    co_return true;
}

void UnsavedInput::add(Holder* holder)
{
    if (holder && !unsavedHolders().contains(holder)) {
        unsavedHolders().append(holder);
    }
}

void UnsavedInput::remove(Holder* holder)
{
    unsavedHolders().removeAll(holder);
}

bool UnsavedInput::any()
{
    const QList<Holder*>& holders = unsavedHolders();
    return std::any_of(holders.cbegin(), holders.cend(), [](const Holder* h) { return h->hasUnsavedInput(); });
}

bool UnsavedInput::holds(const QObject* scope)
{
    const QList<Holder*> within = holdersWithin(scope);
    return std::any_of(within.cbegin(), within.cend(), [](const Holder* h) { return h->hasUnsavedInput(); });
}

QString UnsavedInput::pagesLost()
{
    return QStringLiteral("正在编辑的内容还没有保存，填写的文字和添加的附件都会丢掉。");
}

QString UnsavedInput::keepEditing()
{
    return QStringLiteral("继续编辑");
}

bool UnsavedInput::anyOwnWayOut()
{
    const QList<Holder*>& holders = unsavedHolders();
    return std::any_of(holders.cbegin(), holders.cend(), [](const Holder* h) { return h->hasOwnWayOut(); });
}

QCoro::Task<bool> UnsavedInput::leaveOwnWays(const QObject* scope)
{
    // The one on top first; a place may close (and leave the list) while its way out runs.
    QList<Holder*> ways = scope ? holdersWithin(scope) : unsavedHolders();
    std::reverse(ways.begin(), ways.end());
    for (Holder* holder : ways) {
        if (!unsavedHolders().contains(holder) || !holder->hasOwnWayOut() || (!scope && !holder->closesWithPages())) {
            continue;
        }
        const bool went = co_await holder->leaveOwnWay();
        if (!went) {
            co_return false;
        }
    }
    co_return true;
}

QCoro::Task<bool> UnsavedInput::mayClose(const Holder* only)
{
    if (!only) {
        const bool went = co_await leaveOwnWays();
        if (!went) {
            co_return false;
        }
    }
    const QList<Holder*>& holders = unsavedHolders();
    const bool held = only ? holders.contains(only) && only->hasUnsavedInput()
                           : std::any_of(holders.cbegin(), holders.cend(), [](const Holder* h) {
                                 return h->closesWithPages() && h->hasUnsavedInput();
                             });
    if (!held) {
        co_return true;
    }
    co_return co_await askToDiscard();
}

QCoro::Task<bool> UnsavedInput::mayLeave(const QObject* scope)
{
    if (scope) {
        const bool went = co_await leaveOwnWays(scope);
        if (!went) {
            co_return false;
        }
    }
    if (!holds(scope)) {
        co_return true;
    }
    co_return co_await askToDiscard();
}

QCoro::Task<bool> UnsavedInput::mayFinish(const QObject* scope)
{
    bool leftOut = false;
    for (Holder* holder : holdersWithin(scope)) {
        // Each holder is asked, so every one of them carries what it can.
        if (unsavedHolders().contains(holder) && !holder->carryIntoSave()) {
            leftOut = true;
        }
    }
    if (!leftOut) {
        co_return true;
    }
    co_return co_await askToDiscard();
}

void UnsavedInput::discardAll()
{
    // A holder leaves the list as it closes.
    const QList<Holder*> holders = unsavedHolders();
    for (Holder* holder : holders) {
        if (unsavedHolders().contains(holder)) {
            holder->discardUnsaved();
        }
    }
}

QList<UnsavedInput::Kept> UnsavedInput::keepAll()
{
    QList<Kept> kept;
    const QList<Holder*> holders = unsavedHolders();
    QList<Holder*> keeping;
    for (Holder* holder : holders) {
        if (!holder->hasUnsavedInput()) {
            continue;
        }
        const QList<Kept> input = holder->keepForNextStart();
        if (!input.isEmpty()) {
            for (const Kept& k : input) {
                keptFiles().append(k.files);
            }
            kept.append(input);
            keeping.append(holder);
        }
    }
    // Let go only once every holder was read: a page closing may change what the one under it
    // holds.
    for (Holder* holder : keeping) {
        if (unsavedHolders().contains(holder)) {
            holder->letGoKept();
        }
    }
    return kept;
}

bool UnsavedInput::keeps(const QString& file)
{
    return keptFiles().contains(file);
}

void UnsavedInput::forgetKept()
{
    keptFiles().clear();
}
