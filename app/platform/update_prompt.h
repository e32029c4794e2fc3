#pragma once

#include "worker/update_check.h"

#include <QCoroTask>
#include <QUrl>

#include <functional>

// The dialog that offers a newer release. A dismissable one ("更新可用") closes on "忽略", on a
// tap outside and after "去下载"; a forced one ("需要更新后才能继续使用") offers only "退出" and
// "去下载" and stays open after the download page was opened.
namespace UpdatePrompt {

// What the dialog says for `info`.
QString title(const UpdateInfo& info);
QString message(const UpdateInfo& info);

// Shows the dialog over the root navigator and completes when it is gone (at once when there is
// no root navigator).
QCoro::Task<void> show(UpdateInfo info);

// Seams: how the download page is opened (through the URL launcher plug-in, else the desktop's
// browser) and how the program ends ("退出").
void setUrlOpener(std::function<QCoro::Task<bool>(QUrl)> opener);
void setQuitter(std::function<void()> quitter);

}  // namespace UpdatePrompt
