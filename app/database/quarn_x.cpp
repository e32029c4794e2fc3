#include "database/quarn_x.h"

#include "database/store_folder.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QFile>

QString QuarnX::storeFolder()
{
    return StoreFolder::dataFolder();
}

QCoro::Task<> QuarnX::initForApp()
{
    // The platform's known folders need the application object.
    Q_ASSERT(QCoreApplication::instance());
    const QString folder = storeFolder();
    StoreFolderMove(StoreFolder::legacyFolder(), folder).run();
    quarn::Quarn().init(QFile::encodeName(folder).toStdString());
    co_return;
}
