/*
 * Turns kept input into JSON and back. write() and read() share path() and the same keys, so a
 * change to the form has to be made in both. Attachments are stored by name only: clear() leaves
 * their files alone, and removeFiles() deletes them.
 */
#include "design/kept_input_store.h"

#include "database/store_folder.h"
#include "model/task_attachment_path.h"
#include "utils/dev_log.h"
#include "utils/json.h"
#include "utils/json_utils.h"
#include "utils/private_files.h"
#include "utils/whole_file.h"

#include <QDir>
#include <QFile>

namespace KeptInputStore {

QString path()
{
    return QDir(StoreFolder::dataFolder()).filePath(QStringLiteral("unsaved_input.json"));
}

bool write(const QList<UnsavedInput::Kept>& kept)
{
    if (kept.isEmpty()) {
        clear();
        return true;
    }
    Json list = Json::array();
    for (const UnsavedInput::Kept& k : kept) {
        Json files = Json::array();
        for (const QString& file : k.files) {
            files.push_back(toStdString(file));
        }
        Json entry = Json::object();
        entry["kind"] = toStdString(k.kind);
        // The data must be a JSON object, since read() skips an entry whose data is anything else.
        entry["data"] = Json::parse(k.data.constData(), k.data.constData() + k.data.size(), nullptr, false);
        entry["files"] = std::move(files);
        list.push_back(std::move(entry));
    }
    Json whole = Json::object();
    whole["kept"] = std::move(list);
    const std::string text = whole.dump(2);
    try {
        PrivateFiles::makeFolder(StoreFolder::dataFolder());
        WholeFile::write(path(), QByteArray::fromStdString(text), PrivateFiles::kFile);
    } catch (const FileWriteError& e) {
        // Only a FileWriteError becomes false; another exception goes on to the caller.
        devLog(kMiravetTag, QStringLiteral("没保存的内容没能留到下次：%1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    return true;
}

QList<UnsavedInput::Kept> read()
{
    QList<UnsavedInput::Kept> kept;
    QFile file(path());
    // Having no file is the usual case, so this returns without a log line.
    if (!file.open(QIODevice::ReadOnly)) {
        return kept;
    }
    const QByteArray bytes = file.readAll();
    // Closed before clear() may remove it, as Windows doesn't delete a file that is still open.
    file.close();
    // With exceptions off, damaged text gives a discarded value; it is no object, so it takes the
    // same path as a wrong form.
    const Json whole = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    const Json* list = whole.is_object() && whole.contains("kept") ? &whole["kept"] : nullptr;
    if (!list || !list->is_array()) {
        devLog(kMiravetTag, QStringLiteral("上次留下的没保存内容读不出来，已丢弃"));
        clear();
        return kept;
    }
    for (const Json& entry : *list) {
        // A bad entry is dropped alone: of three entries whose second has no "data", the first and
        // third come back, in order.
        if (!entry.is_object()) {
            continue;
        }
        const std::optional<QString> kind = entry.contains("kind") ? asString(entry["kind"]) : std::nullopt;
        if (!kind || !entry.contains("data") || !entry["data"].is_object()) {
            continue;
        }
        UnsavedInput::Kept k;
        k.kind = *kind;
        // Written compactly, so the spacing may differ from the bytes write() was given.
        k.data = QByteArray::fromStdString(entry["data"].dump());
        if (entry.contains("files") && entry["files"].is_array()) {
            for (const Json& f : entry["files"]) {
                // A path is text; anything else names no file.
                if (f.is_string()) {
                    k.files.append(toQString(f.get<std::string>()));
                }
            }
        }
        kept.append(std::move(k));
    }
    return kept;
}

void clear()
{
    QFile::remove(path());
}

void removeFiles(const QList<UnsavedInput::Kept>& kept)
{
    for (const UnsavedInput::Kept& k : kept) {
        for (const QString& name : k.files) {
            // A name that resolves to no path is skipped, and the rest are still removed.
            if (const std::optional<QString> file = resolveTaskAttachmentPath(name)) {
                QFile::remove(*file);
            }
        }
    }
}

}  // namespace KeptInputStore
