#include "services/user_notice.h"

#include "utils/dev_log.h"

namespace {

UserNotice::Handler& installedNotice()
{
    static UserNotice::Handler handler;
    return handler;
}

}  // namespace

void UserNotice::show(const QString& text)
{
    devLog(kMiravetTag, QStringLiteral("提示：") + text);
    if (const Handler& handler = installedNotice()) {
        handler(text);
    }
}

void UserNotice::install(Handler handler)
{
    installedNotice() = std::move(handler);
}

bool UserNotice::installed()
{
    return static_cast<bool>(installedNotice());
}
