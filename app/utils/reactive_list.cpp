#include "utils/reactive_list.h"

void ListModelBase::refresh()
{
    if (count() > 0) {
        emit dataChanged(index(0), index(count() - 1));
    }
    emit changed();
}
