#include "database/database_helper.h"

#include "mod/ai/ai_config.h"

// The AI settings live in the secure store of the database helper that opened last with one.
void DatabaseHelper::handSecureStoreToAiSettings()
{
    AiConfig::instance().setSecureStore(m_secure);
}
