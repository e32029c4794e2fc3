/*
 * Checks a link's length and prefix before its characters, so an overlong text is refused without
 * being scanned.
 */
#include "utils/velkaro_link.h"

namespace VelkaroLink {

bool isAcceptable(const QString& text)
{
    if (text.size() > kMaxLength || !text.startsWith(QLatin1String("velkaro://"))) {
        return false;
    }
    for (const QChar c : text) {
        if (c.category() == QChar::Other_Control) {
            return false;
        }
    }
    return true;
}

}  // namespace VelkaroLink
