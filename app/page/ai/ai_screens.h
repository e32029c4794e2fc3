#pragma once

// Installs the AI screens where the other screens open them: the settings row "AI 智能助手"
// opens the AI settings page, the new-task page and the home hooks open the compose sheet, and
// the detail page's add-step menu runs the subtasks flow.
namespace AiScreens {
void install();
}
