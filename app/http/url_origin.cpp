/*
 * Decides from addresses and status codes alone whether two requests share an origin and whether a
 * response is a redirect.
 */
#include "http/url_origin.h"

#include <QUrl>

namespace HttpOrigin {

int effectivePort(const QUrl& url)
{
    // An https address with :443 written out therefore equals one without a port.
    return url.port(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80);
}

bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && effectivePort(a) == effectivePort(b);
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace HttpOrigin
