#pragma once

#include "mod/backup/data_merge.h"

#include <QCoroTask>
#include <QSet>
#include <QStringList>

class DataBundle;
class DatabaseHelper;

// What becomes of the open focus runs an import brings into this store (see
// DataBackup::importBundle), decided before anything is written.
struct ImportedRuns {
    // To join this install's open runs once stored.
    QStringList own;
    // To be settled here once stored, in the merged order.
    QStringList toSettle;

    // The uids of the sessions the store holds now.
    static QSet<QString> heldNow(DatabaseHelper& db);
    // Sorts out the open runs of `result` that the store did not hold before (`heldBefore`),
    // dropping those that are not to be taken.
    static ImportedRuns sortOut(DatabaseHelper& db, const QSet<QString>& heldBefore, const DataBundle& bundle,
                                MergeResult& result);
    // After the result is stored: the own ones noted, the others settled.
    static QCoro::Task<> takeOver(DatabaseHelper& db, ImportedRuns runs);
};
