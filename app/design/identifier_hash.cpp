/*
 * Mixes in the bytes one at a time, so their order matters, and relies on unsigned 32-bit
 * multiplication wrapping round.
 */
#include "design/identifier_hash.h"

quint32 identifierHash(const QString& text)
{
    constexpr quint32 kOffset = 2166136261u;
    constexpr quint32 kPrime = 16777619u;
    quint32 h = kOffset;
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        // The cast keeps bytes above 127 from being sign-extended into the upper bits.
        h ^= static_cast<quint8>(c);
        h *= kPrime;
    }
    // Empty text skips the loop and gives 2166136261 - 2147483648 = 18652613.
    return h & 0x7fffffffu;
}
