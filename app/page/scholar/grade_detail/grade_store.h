#pragma once

#include <QMap>
#include <QString>

class DatabaseHelper;

// The grade pages' two entries of the box "dbCustomGpa": the custom selection ("selectList",
// grade id → ticked) and the weights ("weightedGpa", grade id → weight).
//
// Reading never fails: without a gateway, or when the gateway cannot read the entry (a value of
// another kind), the page opens with an empty map and, for an unreadable entry, one warning in
// the diagnostic log; the entry itself is left as it is until the page saves over it.
//
// Saving hands the gateway a copy of the whole map and does not wait. The gateway takes the put
// at the moment it is asked, so saves made one after another reach the box in that order. A save
// that fails is written to the diagnostic log as a warning.
class GradeStore {
public:
    static QMap<QString, bool> readSelection(DatabaseHelper* db);
    static void saveSelection(DatabaseHelper* db, QMap<QString, bool> selection);
    static QMap<QString, double> readWeights(DatabaseHelper* db);
    static void saveWeights(DatabaseHelper* db, QMap<QString, double> weights);
};
