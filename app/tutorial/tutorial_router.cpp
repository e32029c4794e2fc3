/*
 * Carries a target from the free function to the one shared handler; the catch-all keeps
 * exceptions from reaching noexcept, which would terminate.
 */
#include "tutorial/tutorial_router.h"

TutorialRouter& TutorialRouter::instance()
{
    static TutorialRouter router;
    return router;
}

void TutorialRouter::open(TutorialTarget target) const noexcept
{
    if (!m_handler) {
        return;
    }
    try {
        m_handler(target);
    } catch (...) {
    }
}

void openTutorialTarget(TutorialTarget target) noexcept
{
    TutorialRouter::instance().open(target);
}
