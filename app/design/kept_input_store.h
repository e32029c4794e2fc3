#pragma once

#include "design/unsaved_input.h"

#include <QList>
#include <QString>

// The input a logout or shutdown interrupted (UnsavedInput::keepAll), kept in the data folder for
// the next start: one file, "unsaved_input.json", the student's alone, written whole in place of
// the one before it (a kill during the write leaves the old file or the new one, never a part).
// Its form: {"kept": [{"kind": …, "data": {…}, "files": ["<attachment copy>", …]}, …]}, "data"
// being the kind's own JSON. The file holds no password or key: no holder of one keeps input.
namespace KeptInputStore {

QString path();

// Replaces what was kept with `kept`; an empty list removes the file. False when the disk
// refused it (what was there before stays).
bool write(const QList<UnsavedInput::Kept>& kept);

// What the last run kept, in its order; nothing when there is no file. A file that does not read
// as one (damaged) counts as nothing and is removed.
QList<UnsavedInput::Kept> read();

// Removes the file.
void clear();

// Removes the attachment copies `kept` names (only files inside the attachment folder).
void removeFiles(const QList<UnsavedInput::Kept>& kept);

}  // namespace KeptInputStore
