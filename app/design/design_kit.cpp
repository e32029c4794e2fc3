/*
 * Offers QML and C++ one shared object for the animation switch, along with stateless helpers for
 * file paths, file sizes and section text styling. The switch notifies its listeners only when its
 * value really changes.
 */
#include "design/design_kit.h"

#include "mod/task/attachment_helper.h"

#include <QJSEngine>
#include <QQmlEngine>

DesignKit* DesignKit::instance()
{
    static DesignKit* kit = new DesignKit;
    return kit;
}

DesignKit* DesignKit::create(QQmlEngine*, QJSEngine*)
{
    DesignKit* kit = instance();
    // Keeps the QML engine from deleting the instance that C++ code also uses.
    QJSEngine::setObjectOwnership(kit, QJSEngine::CppOwnership);
    return kit;
}

void DesignKit::setAnimationsEnabled(bool enabled)
{
    if (enabled == m_animations) {
        return;
    }
    m_animations = enabled;
    emit animationsEnabledChanged();
}

QUrl DesignKit::fileUrl(const QString& path)
{
    if (path.isEmpty()) {
        return {};
    }
    // A plain path such as /a/b.png has no file scheme and is converted; text that is already a
    // file URL passes through unchanged.
    const QUrl url(path);
    return url.isLocalFile() ? url : QUrl::fromLocalFile(path);
}

const QStringList& DesignKit::imageExtensions()
{
    static const QStringList extensions{QStringLiteral(".jpg"), QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                        QStringLiteral(".gif"), QStringLiteral(".webp"), QStringLiteral(".bmp"),
                                        QStringLiteral(".heic"), QStringLiteral(".heif")};
    return extensions;
}

QString DesignKit::fileSizeText(double bytes)
{
    // The cast drops any fraction of a byte before formatting.
    return formatFileSize(static_cast<std::int64_t>(bytes));
}

bool DesignKit::isImageFile(const QString& path)
{
    // The extensions are listed in lower case, so PHOTO.JPG matches only after this.
    const QString lower = path.toLower();
    for (const QString& extension : imageExtensions()) {
        if (lower.endsWith(extension)) {
            return true;
        }
    }
    return false;
}

QColor DesignKit::sectionHeaderFooterColor()
{
    // The system grey; the same in both appearances.
    return QColor::fromRgba(0xFF8E8E93u);
}

QVariantMap DesignKit::sectionHeaderFooterStyle(const QFont& base)
{
    QFont font = base;
    // Only the size of the copy changes; family and weight stay those of the base font.
    font.setPixelSize(13);
    return {{QStringLiteral("font"), font}, {QStringLiteral("color"), sectionHeaderFooterColor()}};
}
