#include "design/unsaved_input.h"

#include "design/kit_alert.h"

#include <QList>

#include <algorithm>

namespace {

QList<UnsavedInput::Holder*>& unsavedHolders()
{
    static QList<UnsavedInput::Holder*> holders;
    return holders;
}

// A question is on screen: a second way out waits for no answer of its own.
bool g_unsavedAsking = false;

}  // namespace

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

QString UnsavedInput::pagesLost()
{
    return QStringLiteral("正在编辑的内容还没有保存，填写的文字和添加的附件都会丢掉。");
}

QString UnsavedInput::keepEditing()
{
    return QStringLiteral("继续编辑");
}

QCoro::Task<bool> UnsavedInput::mayClose(const Holder* only)
{
    const QList<Holder*>& holders = unsavedHolders();
    const bool holds = only ? holders.contains(only) && only->hasUnsavedInput()
                            : std::any_of(holders.cbegin(), holders.cend(), [](const Holder* h) {
                                  return h->closesWithPages() && h->hasUnsavedInput();
                              });
    if (!holds) {
        co_return true;
    }
    if (g_unsavedAsking) {
        co_return false;
    }
    g_unsavedAsking = true;
    const QString title = QStringLiteral("放弃没保存的内容？");
    const QStringList actions{keepEditing(), QStringLiteral("放弃")};
    const QList<int> destructive{1};
    const std::optional<int> answer = co_await showKitAlert(title, pagesLost(), actions, 0, true, destructive);
    g_unsavedAsking = false;
    co_return answer == 1;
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
