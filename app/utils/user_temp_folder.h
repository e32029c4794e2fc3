#pragma once

#include <QString>

// A folder of this user's own inside the system's temporary folder.
//
// On Linux the temporary folder is shared by every user: a log, lock or lease file kept directly
// there could be read by others, or planted in advance as a symbolic link pointing at one of our
// files. So the program keeps such folders below "<tmp>/miravet-<uid>", made with mode 0700, and
// refuses any component that is a symbolic link, is not a folder or belongs to someone else (a
// folder of ours with a wider mode is narrowed to 0700). On Windows the temporary folder is per
// user already and the folder is made there directly.
//
// Returns the folder's path (made with its parents when missing). Throws std::runtime_error with
// the reason when the folder cannot be made or is refused.
QString userTempFolder(const QString& name);

// The per-user root itself ("<tmp>/miravet-<uid>"), made and checked the same way.
QString userTempRoot();
