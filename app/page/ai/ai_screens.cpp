/*
 * Stores the entry points of the AI screens in hooks of the option and task pages, which can then
 * open them without depending on the AI pages.
 */
#include "page/ai/ai_screens.h"

#include "page/ai/ai_compose_sheet_state.h"
#include "page/ai/ai_settings_page_state.h"
#include "page/ai/ai_subtasks_ui.h"
#include "page/option/option_hooks.h"
#include "page/task/ai_compose_hook.h"
#include "page/task/ai_subtasks_hook.h"

namespace AiScreens {

void install()
{
    OptionHooks::instance()->aiSettingsPage = [] { AiSettingsPageState::open(); };
    setAiComposeSheet(&AiComposeSheetState::show);
    setAiSubtasksFlow(&AiSubtasksUi::runAiSubtasks);
}

}  // namespace AiScreens
