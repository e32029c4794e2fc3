#pragma once

#include <QStringList>

// Qt's own texts in the program's language: the standard buttons ("打开", "取消") and the labels of
// the file dialog the attachment and data pickers open. They come from the distribution's
// translations of Qt (qtbase and qtdeclarative, zh_CN), and from us for the few texts of the
// file dialog that Qt 6.4's catalogs leave out.
namespace QtTranslations {

// Installs the Chinese catalogs once for the process and returns the names of those that loaded
// ("qtbase_zh_CN", "qtdeclarative_zh_CN"). A catalog that is missing is left out: those texts
// stay English, and nothing else changes. `folder`: where the catalogs are; empty for Qt's own
// translations folder.
QStringList installChinese(const QString& folder = {});

}  // namespace QtTranslations
