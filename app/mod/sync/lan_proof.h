#pragma once

#include <QByteArray>
#include <QString>

// How a paired device and the server it paired with prove to each other that they hold the
// token of that pairing, without the token going over the wire. Every request of a push or a
// pull is two exchanges:
//
//   1. GET /hello   X-Lan-Nonce: n          a fresh nonce of the client's
//                   X-Lan-Auth: mac(k, "hello", n)
//      -> {"ok": true, "session": s}         a fresh one-use session of the server's
//         X-Lan-Proof: mac(k, "reply", n, "", status, sha256(body))
//   2. the request  X-Lan-Session: s, X-Lan-Nonce: n, X-Lan-Body-Sha256: sha256(body)
//                   X-Lan-Auth: mac(k, "request", s, n, method, target, sha256(body))
//      -> the answer, X-Lan-Proof: mac(k, "reply", n, s, status, sha256(answer body))
//
// k is derived from the token; mac is HMAC-SHA256 over the fields joined by "\n", written in
// lower-case hex. The client sends nothing of its data before the server's proof of the first
// exchange checked out, and takes nothing of an answer whose proof does not: a machine that
// never paired, whatever it answers, learns no token and gets no bundle and no file, and a
// proof captured for one nonce is worth nothing for the next.
namespace LanProof {

inline const QByteArray kNonceHeader = QByteArrayLiteral("X-Lan-Nonce");
inline const QByteArray kAuthHeader = QByteArrayLiteral("X-Lan-Auth");
inline const QByteArray kSessionHeader = QByteArrayLiteral("X-Lan-Session");
inline const QByteArray kBodyHashHeader = QByteArrayLiteral("X-Lan-Body-Sha256");
inline const QByteArray kProofHeader = QByteArrayLiteral("X-Lan-Proof");

// The key of a pairing's token.
QByteArray key(const QString& token);
// 32 bytes of the system's secure random source, as 64 hex digits.
QByteArray newNonce();
// SHA-256 of the bytes, as hex.
QByteArray sha256Hex(const QByteArray& bytes);
QByteArray helloAuth(const QByteArray& key, const QByteArray& nonce);
QByteArray requestAuth(const QByteArray& key, const QByteArray& session, const QByteArray& nonce, const QByteArray& method,
                       const QByteArray& target, const QByteArray& bodyHash);
// `session` is empty for the answer to the first exchange.
QByteArray replyProof(const QByteArray& key, const QByteArray& nonce, const QByteArray& session, int status,
                      const QByteArray& bodyHash);
// Compares in a time that does not depend on where the texts differ.
bool equal(const QByteArray& a, const QByteArray& b);

}  // namespace LanProof
