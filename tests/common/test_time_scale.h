#pragma once

#include <QtGlobal>

#include <algorithm>

// The factor on the tests' waits of real time (a render's settling, a helper process coming up):
// the sanitizer tree (tools/sanitize.sh) runs every program several times slower and sets
// MIRAVET_TEST_TIME_SCALE; elsewhere it is 1.
inline int testTimeScale()
{
    static const int scale = std::max(1, qEnvironmentVariableIntValue("MIRAVET_TEST_TIME_SCALE"));
    return scale;
}
