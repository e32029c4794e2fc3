// Reads arbitrary bytes as a data bundle (what a peer or an imported file may hand us). Whatever
// reads as a bundle must write back out and read again to the same text.
#include "mod/backup/data_bundle.h"

#include <QByteArrayView>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto bundle = DataBundle::decode(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!bundle) {
        return 0;
    }
    const QByteArray text = bundle->encode();
    const auto again = DataBundle::decode(text);
    if (!again || again->encode() != text) {
        std::abort();
    }
    return 0;
}
