#pragma once

class QUrl;

// Origins and redirects as the clients that follow redirects themselves judge them: a request
// carrying an account or a key may only follow a redirect that stays on its origin.
namespace HttpOrigin {

// The port the address reaches: its own, else 443 for https and 80 otherwise.
int effectivePort(const QUrl& url);
// Same scheme, host (case aside) and effective port.
bool sameOrigin(const QUrl& a, const QUrl& b);
// 301, 302, 303, 307 and 308.
bool isRedirect(int status);

}  // namespace HttpOrigin
