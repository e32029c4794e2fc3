#pragma once

#include "model/grade.h"
#include "utils/tuple.h"

#include <QHash>
#include <QList>
#include <QString>

// The pair both GPA calculations return: the four averages, in the order five-point, four-point
// (4.3 scale), legacy four-point (capped at 4), hundred-point; and the earned credits.
using GpaResult = Tuple<QList<double>, double>;

// Credit-weighted grade-point averages over a list of grades. Pure; never fails.
class GpaHelper {
public:
    static GpaResult calculateGpa(const QList<Grade>& grades);
    // As calculateGpa, with a factor per grade id (1.0 when absent) on the numerators only: the
    // divisor stays the plain credit sum, so a weight of 2 counts a grade's points twice.
    static GpaResult calculateWeightedGpa(const QList<Grade>& grades, const QHash<QString, double>& weights);
    static double earnedCredits(const QList<Grade>& grades);
};
