#pragma once

#include <QList>

// Whether an explicit week list of a one-half-term class counts its weeks within that
// half-term (weeks 1 to 8) rather than through the whole semester.
class ClassHalfRule {
public:
    static bool looksHalfRelative(const QList<int>& weeks);
};
