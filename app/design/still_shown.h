#pragma once

#include <QPointer>

// Whether the page, sheet or panel a flow started from is still there and on screen after a
// wait: it is alive and says it is shown (isShown()) or open (isOpen()). A flow whose page has
// gone stops without touching it.
template <class T>
bool stillShown(const QPointer<T>& page)
{
    if constexpr (requires(const T& t) { t.isShown(); }) {
        return page && page->isShown();
    } else {
        return page && page->isOpen();
    }
}
