/*
 * Works out the filled share of the progress bar from a zero-based step index.
 */
#include "tutorial/tutorial_progress.h"

#include <algorithm>

namespace TutorialProgress {

double ratio(int index, int total)
{
    if (total <= 1) {
        return 1.0;
    }
    // Index 1 of 4 counts as 2 steps, so 0.5; index 9 is brought to 3 and gives 1.0.
    const int shown = std::clamp(index, 0, total - 1) + 1;
    return double(shown) / double(total);
}

}  // namespace TutorialProgress
