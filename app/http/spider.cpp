/*
 * Turns module failure texts into statuses by pairing text and label at the same index. That
 * pairing is why lists of unequal size yield an empty result.
 */
#include "http/spider.h"

QList<ModuleFetchStatus> moduleStatusesFromErrors(const QList<FailureText>& texts, const QStringList& labels)
{
    QList<ModuleFetchStatus> statuses;
    if (texts.size() != labels.size())
        return statuses;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        FetchModuleState state = FetchModuleState::failed;
        // No text must be ruled out first, since the next test dereferences the optional.
        if (!texts[i])
            state = FetchModuleState::success;
        else if (texts[i]->endsWith(QStringLiteral("查询进行中")))
            state = FetchModuleState::pending;
        statuses.append({labels[i], state});
    }
    return statuses;
}
