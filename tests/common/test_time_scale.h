#pragma once

#include <QtGlobal>

#include <algorithm>
#include <chrono>

// The factor on the tests' waits of real time (a render's settling, a helper process coming up):
// the sanitizer tree (tools/sanitize.sh) runs every program several times slower and sets
// MIRAVET_TEST_TIME_SCALE; elsewhere it is 1.
inline int testTimeScale()
{
    static const int scale = std::max(1, qEnvironmentVariableIntValue("MIRAVET_TEST_TIME_SCALE"));
    return scale;
}

// How long a test waits for a state it needs (a process started or ended, a server up, a file
// written, a reply come, a page on top) before it fails. Long, since such a wait ends as soon as
// the state holds and so costs nothing on a quiet machine, while a machine busy with other work
// may take many seconds to start a program or draw a page. Not scaled: see stateWaitMs().
inline constexpr std::chrono::milliseconds kStateWait = std::chrono::seconds(60);

// kStateWait scaled by testTimeScale(), in milliseconds (what Qt's waits take).
inline int stateWaitMs()
{
    return int(kStateWait.count()) * testTimeScale();
}
