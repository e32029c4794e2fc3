#pragma once

#include <QCoroTask>

// A task that is finished as soon as it is awaited: what a flow hands back when its page or
// controller has gone and there is nothing left to do.
inline QCoro::Task<> nothingToDo()
{
    co_return;
}
