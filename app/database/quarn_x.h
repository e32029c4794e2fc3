#pragma once

#include <QCoroTask>
#include <QString>

// Start-up glue of the box store: points its home folder at the user's Documents folder, where
// every box file of the program lives. Called once before the database layer opens any box.
class QuarnX {
public:
    static QCoro::Task<> initForApp();
    // The folder initForApp hands to the store (no subfolder).
    static QString documentsFolder();
};
