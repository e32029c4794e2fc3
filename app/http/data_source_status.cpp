/*
 * Turns a data source status into its fixed Chinese wording; unavailable and any value outside the
 * enum share the last text.
 */
#include "http/data_source_status.h"

QString dataSourceStatusText(DataSourceStatus status)
{
    switch (status) {
    case DataSourceStatus::live:
        return QStringLiteral("实时成功");
    case DataSourceStatus::cache:
        return QStringLiteral("使用缓存");
    case DataSourceStatus::fallback:
        return QStringLiteral("使用默认配置");
    case DataSourceStatus::unavailable:
        break;
    }
    return QStringLiteral("不可用");
}
