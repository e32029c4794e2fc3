/*
 * Hands out the installed share sheet, or a shared fallback that only logs the path.
 */
#include "services/share_sheet.h"

#include "utils/dev_log.h"

namespace {

ShareSheet* g_installed = nullptr;

}  // namespace

ShareSheet& ShareSheet::instance()
{
    static NoShareSheet fallback;
    return g_installed ? *g_installed : fallback;
}

void ShareSheet::install(ShareSheet* sheet)
{
    // Only the pointer is kept, so a sheet must be uninstalled before it is destroyed.
    g_installed = sheet;
}

QCoro::Task<void> NoShareSheet::shareFile(const QString& path, const QString& mimeType, const QString& text)
{
    Q_UNUSED(mimeType);
    Q_UNUSED(text);
    devLog(QStringLiteral("[Miravet]"), QStringLiteral("no share sheet; file kept at ") + path);
    co_return;
}
