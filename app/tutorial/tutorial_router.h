#pragma once

#include "tutorial/tutorial_model.h"

#include <functional>

// How an action step of a tutorial opens a place of the program. The desktop home sets the one
// handler when its frame starts; until then opening does nothing.
class TutorialRouter {
public:
    using Handler = std::function<void(TutorialTarget)>;

    static TutorialRouter& instance();

    // Replaces the handler; an empty one removes it.
    void setHandler(Handler handler) { m_handler = std::move(handler); }
    bool hasHandler() const { return bool(m_handler); }

    // Hands the target to the handler. Whatever the handler throws is swallowed: a tutorial
    // button never takes the program down.
    void open(TutorialTarget target) const noexcept;

private:
    TutorialRouter() = default;

    Handler m_handler;
};

// The entry the tutorial pages use: TutorialRouter::instance().open(target).
void openTutorialTarget(TutorialTarget target) noexcept;
