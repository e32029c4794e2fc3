#pragma once

// Looking tutorials up by id in the tests of the tutorial registry and store.

#include "tutorial/tutorial_registry.h"

#include <QStringList>

#include <stdexcept>
#include <string>

inline QStringList idsOf(const QList<Tutorial>& tutorials)
{
    QStringList out;
    for (const Tutorial& t : tutorials) {
        out.append(t.id);
    }
    return out;
}

// The built-in tutorial with this id; a missing one fails the test rather than crashing it.
inline const Tutorial& tutorial(const char* id)
{
    const Tutorial* found = TutorialRegistry::byId(QString::fromLatin1(id));
    if (!found) {
        throw std::runtime_error(std::string("no tutorial ") + id);
    }
    return *found;
}
