/*
 * Keeps a fixed table of services and finds the one an address belongs to. The table is built on
 * the first call of all(), which hands out the same list from then on; match() walks it in row
 * order and returns a copy of the first row that fits.
 */
#include "mod/sync/webdav_providers.h"

#include <QUrl>

const QList<WebDavProvider>& WebDavProvider::all()
{
    // Rows are filled by position, so they must follow the field order of the struct. The two
    // flags at the end are usernameIsEmail, then lowercaseUsername; swapped, they would still
    // compile.
    static const QList<WebDavProvider> rows{
        {QStringLiteral("坚果云"), QStringLiteral("https://dav.jianguoyun.com/dav/"),
         QStringLiteral("用户名就是坚果云的注册邮箱，必须全小写（大写会连不上）"),
         QStringLiteral("网页版 → 安全选项 → 添加应用密码"), QStringLiteral("https://www.jianguoyun.com/dash/security"),
         true, true},
        {QStringLiteral("InfiniCloud"), QStringLiteral("https://客户端专用域名/"),
         QStringLiteral("用户名就是 InfiniCloud 的注册邮箱"),
         QStringLiteral("网页版 → 设置 → 应用密码（需要先开启 WebDAV/连接功能）"), QString(), true, false},
        {QStringLiteral("Koofr"), QStringLiteral("https://app.koofr.net/dav/Koofr/"),
         QStringLiteral("用户名就是 Koofr 的注册邮箱"), QStringLiteral("网页版 → Preferences → App passwords"), QString(),
         true, false},
        {QStringLiteral("Nextcloud"), QStringLiteral("https://你的域名/remote.php/dav/files/用户名/"),
         QStringLiteral("用户名是 Nextcloud 的登录名，它是大小写敏感的"),
         QStringLiteral("个人设置 → 安全 → 创建新的应用密码"), QString(), false, false},
        {QStringLiteral("群晖 / 威联通 NAS"), QStringLiteral("http://你的内网地址:5005/"),
         QStringLiteral("填 NAS 上那个账号的名字"),
         QStringLiteral("套件中心装 WebDAV Server → 在 NAS 用户里给这个账号开 WebDAV 权限"), QString(), false, false},
        {QStringLiteral("Alist / 自建"), QStringLiteral("http://你的地址:5244/dav/"),
         QStringLiteral("填 Alist 后台里显示的账号"),
         QStringLiteral("Alist 后台 → 设置 → 添加存储后，用「WebDAV 策略」里显示的用户名密码"), QString(), false, false},
    };
    return rows;
}

std::optional<WebDavProvider> WebDavProvider::match(const QString& url)
{
    const QString address = url.trimmed().toLower();
    if (address.isEmpty()) {
        return std::nullopt;
    }
    for (const WebDavProvider& row : all()) {
        const QString host = QUrl(row.urlTemplate).host(QUrl::FullyDecoded).toLower();
        // The empty test is needed because every string contains the empty one: a template without
        // a host would match any address.
        if (!host.isEmpty() && address.contains(host)) {
            return row;
        }
    }
    return std::nullopt;
}
