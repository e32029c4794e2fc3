#pragma once

#include <QCoroTask>
#include <QString>

// Start-up glue of the box store: carries a store an earlier build kept in the Documents folder
// over to the program's data folder (StoreFolderMove), then points the store's home folder at the
// data folder, where every box file of the program lives. Called once before the database layer
// opens any box; throws StoreMoveError when the store cannot be carried over.
class QuarnX {
public:
    static QCoro::Task<> initForApp();
    // The folder initForApp hands to the store (no subfolder of the data folder).
    static QString storeFolder();
};
