#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

#include <vector>

// The seeds a property test runs: FIRST:COUNT from the environment variable when it is set (a
// count of 1 when left out), else the fixed ones that CI runs.
template <typename Seed>
std::vector<Seed> seedsFrom(const char* variable, std::vector<Seed> fixed)
{
    const QByteArray range = qgetenv(variable);
    if (range.isEmpty()) {
        return fixed;
    }
    const QList<QByteArray> parts = range.split(':');
    const Seed first = Seed(parts.value(0).toULongLong());
    const Seed count = Seed(parts.value(1, "1").toULongLong());
    std::vector<Seed> seeds;
    for (Seed s = first; s < first + count; ++s) {
        seeds.push_back(s);
    }
    return seeds;
}
