#pragma once

#include "utils/date_time.h"
#include "utils/json_fwd.h"

#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

// One activity record of the practice (second-classroom) platform.
class PracticeScoreItem {
public:
    // One platform record. Throws FormatException "实践记录缺少有效 ID" without a usable id.
    static PracticeScoreItem fromSztzJson(const Json& record);
    // The platform's record list: deleted records are dropped, then the first record of each id
    // wins. A record that cannot be read is reported through onError (its index and the error)
    // and the others are still read.
    using ErrorHandler = std::function<void(qsizetype index, const std::exception& error)>;
    static QList<PracticeScoreItem> parseSztzItems(const Json& list, const ErrorHandler& onError = {});

    // The stored form. Throws FormatException "本地实践记录缺少有效 ID" without a usable id.
    static PracticeScoreItem fromJson(const Json& map);
    Json toJson() const;

    // Approved, not withdrawn, in classroom 1 to 3, with a finite non-negative score.
    bool countsTowardTotal() const;
    // Points per classroom category {1, 2, 3} over the items that count.
    static QMap<int, double> approvedTotals(const QList<PracticeScoreItem>& items);

    std::int64_t id = 0;
    int categoryId = 0;
    QString categoryName = QStringLiteral("未分类课堂");
    QString projectName = QStringLiteral("未命名项目");
    QString projectType = QStringLiteral("未填写");
    QString qualityType = QStringLiteral("未填写");
    double score = -1;
    std::optional<int> statusValue;
    QString statusLabel = QStringLiteral("状态未知");
    bool approved = false;
    bool deleted = false;
    std::optional<QString> role;
    std::optional<QString> remark;
    std::optional<DateTime> activityStart;
    std::optional<DateTime> activityEnd;
    std::optional<DateTime> updatedAt;
};
