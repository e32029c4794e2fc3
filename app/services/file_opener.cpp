/*
 * Routes file opening through one process-wide pointer: instance() returns the installed opener
 * or, while the pointer is null, a fallback that logs the path and answers false, so callers need
 * no null check.
 */
#include "services/file_opener.h"

#include "utils/dev_log.h"

namespace {

class NoFileOpener final : public FileOpener {
public:
    QCoro::Task<bool> openFile(QString path) override
    {
        devLog(kMiravetTag, QStringLiteral("nothing opens files here; file kept at ") + path);
        co_return false;
    }
};

FileOpener* g_opener = nullptr;

}  // namespace

FileOpener& FileOpener::instance()
{
    // Built on first use and kept afterwards, so the returned reference stays valid.
    static NoFileOpener fallback;
    return g_opener ? *g_opener : fallback;
}

void FileOpener::install(FileOpener* opener)
{
    g_opener = opener;
}

QString FileOpener::notOpenedText(const QString& path)
{
    return QStringLiteral("这台电脑上没有能打开这种文件的应用。文件在：") + path;
}

QString FileOpener::folderNotOpenedText(const QString& filePath)
{
    return QStringLiteral("这台电脑上没有能打开文件夹的应用。文件在：") + filePath;
}
