#pragma once

#include <QCoreApplication>
#include <QEvent>

// The objects still waiting to be deleted later when the application object goes (Qt Quick's
// textures of a closed window, released timers) are deleted first, as the program's event loop
// deletes them when it quits. A test program ends without another event loop turn after its last
// test and would otherwise leave them behind. Call once the application object exists.
inline void deleteLaterOnesWithTheApplication()
{
    qAddPostRoutine([] { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); });
}
