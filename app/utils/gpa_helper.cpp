/*
 * Sums credits and forms credit-weighted averages on four scales in one pass. The unweighted
 * calculation is the weighted one with an empty weight table.
 */
#include "utils/gpa_helper.h"

double GpaHelper::earnedCredits(const QList<Grade>& grades)
{
    double sum = 0.0;
    for (const Grade& g : grades) {
        sum += g.earnedCredit();
    }
    return sum;
}

GpaResult GpaHelper::calculateGpa(const QList<Grade>& grades)
{
    return calculateWeightedGpa(grades, {});
}

GpaResult GpaHelper::calculateWeightedGpa(const QList<Grade>& grades, const QHash<QString, double>& weights)
{
    // Earned credits cover the whole list, including grades left out of the averages below.
    GpaResult result{{0.0, 0.0, 0.0, 0.0}, earnedCredits(grades)};

    double creditSum = 0.0;
    double five = 0.0;
    double four = 0.0;
    double legacy = 0.0;
    double hundred = 0.0;
    for (const Grade& g : grades) {
        if (!g.gpaIncluded) {
            continue;
        }
        // With 3 credits at 4.0 and weight 2, and 2 credits at 5.0, the five-point average is (24
        // + 10) / 5 = 6.8.
        const double w = weights.value(g.id, 1.0);
        creditSum += g.credit;
        five += g.fivePoint * w * g.credit;
        four += g.fourPoint * w * g.credit;
        legacy += g.fourPointLegacy * w * g.credit;
        hundred += static_cast<double>(g.hundredPoint) * w * g.credit;
    }
    // No counted credits: the averages stay 0 instead of dividing by zero.
    if (creditSum == 0.0) {
        return result;
    }
    result.item1 = {five / creditSum, four / creditSum, legacy / creditSum, hundred / creditSum};
    return result;
}
