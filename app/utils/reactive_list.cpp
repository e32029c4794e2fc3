/*
 * Has views re-read the rows, then tells observers or, during a batch, marks the change pending.
 */
#include "utils/reactive_list.h"

void ListModelBase::refresh()
{
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1));
    }
    notifyChanged();
}

void ListModelBase::notifyChanged()
{
    if (m_batchDepth > 0) {
        m_changePending = true;
        return;
    }
    emit changed();
}
