#pragma once

#include <QString>

// Where a client's data came from, best first.
enum class DataSourceStatus { live, cache, fallback, unavailable };

// "实时成功", "使用缓存", "使用默认配置", "不可用".
QString dataSourceStatusText(DataSourceStatus status);
