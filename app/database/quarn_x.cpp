#include "database/quarn_x.h"

#include <quarn/quarn.h>

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>

QString QuarnX::documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QCoro::Task<> QuarnX::initForApp()
{
    // The platform's known folders need the application object.
    Q_ASSERT(QCoreApplication::instance());
    quarn::Quarn().init(QFile::encodeName(documentsFolder()).toStdString());
    co_return;
}
