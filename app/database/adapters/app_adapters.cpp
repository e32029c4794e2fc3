/*
 * Builds one adapter for each kind of stored record and hands them to the registry in list order,
 * reporting the first failure to the caller. A stored type without an entry in this list is not
 * registered here.
 */
#include "database/adapters/app_adapters.h"

#include "database/adapters/duration_adapter.h"
#include "database/adapters/focus_session_adapter.h"
#include "database/adapters/json_record_adapters.h"
#include "database/adapters/period_adapters.h"
#include "database/adapters/task_adapters.h"

#include <memory>
#include <vector>

quarn::Status registerAppAdapters(quarn::TypeRegistryImpl& registry)
{
    const std::vector<std::shared_ptr<const quarn::TypeAdapter>> adapters{
        std::make_shared<DurationAdapter>(),
        std::make_shared<ScholarAdapter>(),
        std::make_shared<DeadlineStatusAdapter>(),
        std::make_shared<DeadlineTypeAdapter>(),
        std::make_shared<DeadlineRepeatTypeAdapter>(),
        std::make_shared<TaskPriorityAdapter>(),
        std::make_shared<SubTaskAdapter>(),
        std::make_shared<TaskAttachmentAdapter>(),
        std::make_shared<TaskCommentAdapter>(),
        std::make_shared<DeadlineAdapter>(),
        std::make_shared<PeriodTypeAdapter>(),
        std::make_shared<PeriodAdapter>(),
        std::make_shared<FuseAdapter>(),
        std::make_shared<CourseIdMapAdapter>(),
        std::make_shared<FocusSessionAdapter>(),
    };
    for (const auto& adapter : adapters) {
        // Stops at the first refusal without withdrawing earlier entries: if the third adapter
        // fails, the first two have already been accepted and the rest are not tried.
        if (auto status = registry.registerAdapter(adapter); !status) {
            return status;
        }
    }
    return quarn::okStatus();
}
