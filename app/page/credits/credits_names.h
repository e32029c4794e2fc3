#pragma once

#include <QString>
#include <QStringList>

// The people the credits page names besides the fetched contributors. Placeholders until the
// project owner supplies the real handles: change them here and nowhere else. The source
// address of the page's last line is OptionLinks::editionRepository.
namespace CreditsNames {

// The two design credits, side by side under "🎨设计".
inline QStringList designers()
{
    return {QStringLiteral("设计者甲"), QStringLiteral("设计者乙")};
}

// The one name under "🔧魔改".
inline QString editionMaintainer()
{
    return QStringLiteral("本版维护者");
}

}  // namespace CreditsNames
