#include "model/task_uid.h"

#include <QUuid>

QString newTaskUid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}
