/*
 * Computes both sides' proofs for the LAN exchanges from one key. key() turns the pairing's token
 * into that key, and the three proof functions pass it with their own fields to proofMac(). A
 * first field of "hello", "request" or "reply" keeps a proof of one kind from serving as another.
 */
#include "mod/sync/lan_proof.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <algorithm>
#include <initializer_list>

namespace {

QByteArray proofMac(const QByteArray& key, std::initializer_list<QByteArray> fields)
{
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    bool first = true;
    for (const QByteArray& f : fields) {
        if (!first) {
            // Without a separator, "ab" with "c" and "a" with "bc" would give the same checksum.
            mac.addData("\n", 1);
        }
        first = false;
        mac.addData(f);
    }
    return mac.result().toHex();
}

}  // namespace

namespace LanProof {

QByteArray key(const QString& token)
{
    // The token is the HMAC key and the fixed text the message, so changing that text changes
    // every derived key.
    return QMessageAuthenticationCode::hash(QByteArrayLiteral("miravet lan proof v1"), token.toUtf8(),
                                            QCryptographicHash::Sha256);
}

QByteArray newNonce()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Filled as eight 32-bit words, so the size must stay a multiple of 4.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return bytes.toHex();
}

QByteArray sha256Hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray helloAuth(const QByteArray& key, const QByteArray& nonce)
{
    return proofMac(key, {QByteArrayLiteral("hello"), nonce});
}

QByteArray requestAuth(const QByteArray& key, const QByteArray& session, const QByteArray& nonce, const QByteArray& method,
                       const QByteArray& target, const QByteArray& bodyHash)
{
    return proofMac(key, {QByteArrayLiteral("request"), session, nonce, method, target, bodyHash});
}

QByteArray replyProof(const QByteArray& key, const QByteArray& nonce, const QByteArray& session, int status,
                      const QByteArray& bodyHash)
{
    return proofMac(key, {QByteArrayLiteral("reply"), nonce, session, QByteArray::number(status), bodyHash});
}

bool equal(const QByteArray& a, const QByteArray& b)
{
    const qsizetype n = std::max(a.size(), b.size());
    // Unequal lengths count as a difference at once, yet the loop still runs over the longer text.
    // Two empty texts are equal, so callers must refuse a missing proof themselves.
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

}  // namespace LanProof
