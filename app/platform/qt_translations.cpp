#include "platform/qt_translations.h"

#include "utils/dev_log.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace {

// The label of the file dialog's type filter, which the distribution's qtdeclarative catalog of
// Qt 6.4 does not carry (context "FileDialog" of QtQuick.Dialogs; its "File name" shows only when
// saving, which no dialog of ours does).
class FileDialogTexts final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (qstrcmp(context, "FileDialog") != 0) {
            return {};
        }
        if (qstrcmp(sourceText, "Filter") == 0) {
            return QStringLiteral("文件类型");
        }
        return {};
    }
};

}  // namespace

namespace QtTranslations {

QStringList installChinese(const QString& folder)
{
    static QStringList installed;
    static bool done = false;
    if (done) {
        return installed;
    }
    done = true;
    const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    for (const QString& catalog : {QStringLiteral("qtbase"), QStringLiteral("qtdeclarative")}) {
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(chinese, catalog, QStringLiteral("_"), where)) {
            QCoreApplication::installTranslator(translator);
            installed.append(catalog + QStringLiteral("_zh_CN"));
        } else {
            devLog(kMiravetTag, QStringLiteral("no Chinese texts of Qt: %1_zh_CN not in %2").arg(catalog, where));
            delete translator;
        }
    }
    // Owned by the application, as the catalogs above are.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QCoreApplication::installTranslator(new FileDialogTexts(app));
    }
    return installed;
}

}  // namespace QtTranslations
