#pragma once

#include "model/fuse.h"
#include "model/option.h"
#include "model/period.h"
#include "model/scholar.h"
#include "model/task.h"
#include "utils/date_time.h"
#include "utils/holder.h"
#include "utils/reactive_list.h"

#include <QString>

// The shared values start-up registers in the service locator for the life of the process.
// Every lookup uses the same type and tag:
//
//   Locator::find<ScholarHolder>(SharedTags::scholar)
//   Locator::find<TaskList>(SharedTags::taskList)
//   Locator::find<DateTimeHolder>(SharedTags::taskListLastUpdate)
//   Locator::find<PeriodList>(SharedTags::flowList)
//   Locator::find<DateTimeHolder>(SharedTags::flowListLastUpdate)
//   Locator::find<Option>(SharedTags::option)
//   Locator::find<FuseHolder>(SharedTags::fuse)
//
// ("db", the database gateway, is registered by the database layer under SharedTags::db.)
using ScholarHolder = Holder<Scholar>;
using TaskList = ReactiveList<Task>;
using PeriodList = ReactiveList<Period>;
using DateTimeHolder = Holder<DateTime>;
using FuseHolder = Holder<Fuse>;

namespace SharedTags {
inline const QString db = QStringLiteral("db");
inline const QString scholar = QStringLiteral("scholar");
inline const QString taskList = QStringLiteral("taskList");
inline const QString taskListLastUpdate = QStringLiteral("taskListLastUpdate");
inline const QString flowList = QStringLiteral("flowList");
inline const QString flowListLastUpdate = QStringLiteral("flowListLastUpdate");
inline const QString option = QStringLiteral("option");
inline const QString fuse = QStringLiteral("fuse");
}  // namespace SharedTags
