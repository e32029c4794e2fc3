#pragma once

#include "utils/tuple.h"

#include <QHash>
#include <QList>
#include <QString>

class Grade;

// The pair both GPA calculations return: the four averages, in the order five-point, four-point
// (4.3 scale), legacy four-point (capped at 4), hundred-point; and the earned credits.
using GpaResult = Tuple<QList<double>, double>;

// Credit-weighted grade-point averages over a list of grades. Pure; never fails.
//
// The grade is the record of model/grade.h. This helper sits below the records, so it takes the
// grade's type as a parameter that is always Grade: a caller passes its QList<Grade> (or a braced
// list of grades) as usual, and the figures are read where that caller sees the record.
class GpaHelper {
public:
    template <class G = Grade>
    static GpaResult calculateGpa(const QList<G>& grades)
    {
        return calculateWeightedGpa<G>(grades, {});
    }

    // As calculateGpa, with a factor per grade id (1.0 when absent) on the numerators only: the
    // divisor stays the plain credit sum, so a weight of 2 counts a grade's points twice.
    template <class G = Grade>
    static GpaResult calculateWeightedGpa(const QList<G>& grades, const QHash<QString, double>& weights)
    {
        GpaResult result{{0.0, 0.0, 0.0, 0.0}, earnedCredits<G>(grades)};

        double creditSum = 0.0;
        double five = 0.0;
        double four = 0.0;
        double legacy = 0.0;
        double hundred = 0.0;
        for (const G& g : grades) {
            if (!g.gpaIncluded) {
                continue;
            }
            const double w = weights.value(g.id, 1.0);
            creditSum += g.credit;
            five += g.fivePoint * w * g.credit;
            four += g.fourPoint * w * g.credit;
            legacy += g.fourPointLegacy * w * g.credit;
            hundred += static_cast<double>(g.hundredPoint) * w * g.credit;
        }
        if (creditSum == 0.0) {
            return result;
        }
        result.item1 = {five / creditSum, four / creditSum, legacy / creditSum, hundred / creditSum};
        return result;
    }

    template <class G = Grade>
    static double earnedCredits(const QList<G>& grades)
    {
        double sum = 0.0;
        for (const G& g : grades) {
            sum += g.earnedCredit();
        }
        return sum;
    }
};
