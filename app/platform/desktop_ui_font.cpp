/*
 * Builds an ordered list of font file paths, tries them one after another and puts the family of
 * the first loadable file at the head of the application font. That family name is kept in a
 * file-level variable, which registeredFamily() reads back. Missing files are passed over
 * silently, while files that exist but cannot be used are logged before the next one is tried.
 */
#include "platform/desktop_ui_font.h"

#include "services/diagnostic_log_service.h"
#include "utils/dev_log.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace {

QString g_family;

void fontLog(const QString& message)
{
    DiagnosticLogEvent event;
    event.module = QStringLiteral("桌面字体");
    event.operation = QStringLiteral("register");
    event.level = VelkaroLogLevel::info;
    event.message = message;
    DiagnosticLogService::instance().record(event);
}

// Trailing slashes of either kind are dropped first, so "C:/Windows/Fonts/" and "C:/Windows/Fonts"
// both give "C:/Windows/Fonts/msyh.ttc".
QString joined(const QString& folder, const QString& file)
{
    QString path = folder;
    while (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\'))) {
        path.chop(1);
    }
    return path + QLatin1Char('/') + file;
}

}  // namespace

namespace DesktopUiFont {

Places Places::system()
{
    Places places;
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    // An unset variable and an empty one both leave the optional without a value, so candidates()
    // skips the per-user path.
    if (!local.isEmpty()) {
        places.localAppData = local;
    }
    places.linuxFonts = {
        QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"),
        QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"),
        QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"),
        QStringLiteral("/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc"),
        QStringLiteral("/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc"),
        QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJKsc-Regular.otf"),
    };
    return places;
}

QStringList candidates(const Places& places)
{
    QStringList list;
    if (places.localAppData && !places.localAppData->isEmpty()) {
        list.append(joined(*places.localAppData, QStringLiteral("Microsoft/Windows/Fonts/HarmonyOS_Sans_SC.ttf")));
    }
    // The order is the preference: a later name counts only when no earlier file could be
    // registered.
    for (const char* file : {"HarmonyOS_Sans_SC.ttf", "msyhl.ttc", "msyh.ttc", "msyh.ttf", "Deng.ttf", "simhei.ttf"}) {
        list.append(joined(places.windowsFonts, QString::fromLatin1(file)));
    }
    list.append(places.linuxFonts);
    return list;
}

QString registeredFamily()
{
    return g_family;
}

QCoro::Task<void> registerDesktopUiFont(Places places)
{
    for (const QString& path : candidates(places)) {
        const QFileInfo info(path);
        if (!info.exists()) {
            continue;
        }
        if (!info.isFile() || !info.isReadable()) {
            fontLog(QStringLiteral("注册失败(") + path + QStringLiteral(")：无法读取文件"));
            continue;
        }
        // Registered by path: the same as loading the bytes, without copying a large file.
        const int id = QFontDatabase::addApplicationFont(path);
        // addApplicationFont() returns -1 on failure; a file that loads without naming a family is
        // handled as the same failure.
        const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            fontLog(QStringLiteral("注册失败(") + path + QStringLiteral(")：不是可用的字体文件"));
            continue;
        }
        const QString family = families.first();
        g_family = family;
        QFont font = QGuiApplication::font();
        // The new family goes in front, and the previous ones stay behind it as fallbacks for
        // glyphs it lacks.
        font.setFamilies(QStringList{family} + font.families());
        QGuiApplication::setFont(font);
        fontLog(QStringLiteral("已把 ") + path + QStringLiteral(" 注册为 ") + family);
        devLog(QStringLiteral("[font]"), family + QStringLiteral(" <- ") + path);
        // Stopping here keeps later candidates from being registered. Leaving the loop the other
        // way means none worked, and the application font and g_family are then unchanged.
        co_return;
    }
    fontLog(QStringLiteral("没找到可用的系统字体，弹窗字体退回平台默认"));
}

}  // namespace DesktopUiFont
