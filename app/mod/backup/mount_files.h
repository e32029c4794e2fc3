#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

class DatabaseHelper;

// After attachment files of course mounts arrived (a LAN pull, a WebDAV run): every attachment
// of a mount whose path is a key of `newPathOf` is pointed at the file that came, in the mount as
// the program sees it now (kept changes included), read again after the files came: a comment or
// attachment the student added to that course while they came, or a mount removed meanwhile, is
// not written over with what was read before. Each changed mount is put before anything is
// awaited; a failing write reaches the caller.
QCoro::Task<> repointMountAttachments(DatabaseHelper& db, QHash<QString, QString> newPathOf);
