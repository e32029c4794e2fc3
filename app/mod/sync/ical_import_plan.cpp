/*
 * Words an import plan for the user, leaving out a part whose count is zero: 3 new and 2 skipped
 * give both parts.
 */
#include "mod/sync/ical_import_plan.h"

QString IcalImportPlan::summary() const
{
    QStringList parts;
    if (!newTasks.isEmpty()) {
        parts.append(QStringLiteral("识别到 %1 条日程").arg(newTasks.size()));
    }
    if (!skipped.isEmpty()) {
        parts.append(QStringLiteral("%1 条已存在，将跳过").arg(skipped.size()));
    }
    if (parts.isEmpty()) {
        return QStringLiteral("没有识别到可导入的日程");
    }
    return parts.join(QStringLiteral("；"));
}
