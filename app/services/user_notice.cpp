/*
 * Passes messages to one installed handler and holds those from showWhenShown() until a handler is
 * there.
 */
#include "services/user_notice.h"

#include "utils/dev_log.h"

#include <QStringList>

#include <utility>

namespace {

UserNotice::Handler& installedNotice()
{
    static UserNotice::Handler handler;
    return handler;
}

QStringList& heldNotices()
{
    static QStringList held;
    return held;
}

}  // namespace

void UserNotice::show(const QString& text)
{
    devLog(kMiravetTag, QStringLiteral("提示：") + text);
    // Without a handler the text reaches the log only; nothing is held for later.
    if (const Handler& handler = installedNotice()) {
        handler(text);
    }
}

void UserNotice::showWhenShown(const QString& text)
{
    if (installed()) {
        show(text);
        return;
    }
    devLog(kMiravetTag, QStringLiteral("提示（界面出现后显示）：") + text);
    heldNotices().append(text);
}

void UserNotice::install(Handler handler)
{
    installedNotice() = std::move(handler);
    if (!installedNotice()) {
        // Taking the screens' handler away (tests do, between cases) forgets what was held too.
        heldNotices().clear();
        return;
    }
    // The list is emptied before delivery, so a handler that calls install() again does not
    // deliver the same texts twice. They are shown in the order they were held.
    const QStringList held = std::exchange(heldNotices(), {});
    for (const QString& text : held) {
        show(text);
    }
}

bool UserNotice::installed()
{
    return static_cast<bool>(installedNotice());
}
