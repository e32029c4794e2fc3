#pragma once

#include <QFileDevice>
#include <QString>

// The program's data folder holds the student's records, the keyring's key list and the task
// attachments: it and everything the program writes into it are the user's alone (on Linux,
// folders 0700 and files 0600). Writers make their folders with makeFolder and open their files
// with kFile; start-up takes back what an earlier build left open (restrictTree).
namespace PrivateFiles {

inline constexpr QFileDevice::Permissions kFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions kFolder = kFile | QFileDevice::ExeOwner;

// Makes `folder` and the missing folders above it, each one made here private to the user. A
// folder that already exists is left as it is. Gives whether `folder` is a folder afterwards.
bool makeFolder(const QString& folder);

// Whether `folder` and the entries directly in it give nobody but the user any access (symbolic
// links are not looked at): what a folder this program made looks like.
bool looksPrivate(const QString& folder);

// Takes every access of group and others away from `folder` and everything below it; what the
// user may do stays. Symbolic links are neither followed nor changed. Gives false when something
// could not be changed (it is left as it was, and the rest is still done).
bool restrictTree(const QString& folder);

}  // namespace PrivateFiles
