// Feeds arbitrary bytes to the LAN sync server's request reader, in pieces whose sizes the
// input chooses, as a connection would deliver them; reads the body when the head allows, and
// looks at what was parsed. Checks that the reader never holds more than its limits allow.
#include "mod/sync/lan_http_request.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) {
        return 0;
    }
    // The first byte chooses the piece size (1 to 256 bytes).
    const std::size_t piece = std::size_t(data[0]) + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    std::size_t left = size - 1;
    LanHttpParser parser;
    while (left > 0) {
        const std::size_t n = left < piece ? left : piece;
        LanHttpParser::State state = parser.feed(bytes, qsizetype(n));
        bytes += n;
        left -= n;
        if (state == LanHttpParser::State::HeadReady) {
            const LanHttpRequest& r = parser.request();
            if (r.contentLength < 0 || r.path.size() > LanHttpParser::kMaxHeadBytes ||
                r.headers.size() > LanHttpParser::kMaxHeaders) {
                std::abort();
            }
            (void)r.header("host");
            (void)r.queryParameter(QStringLiteral("path"));
            if (r.contentLength <= 1 << 20) {
                state = parser.readBody();
            }
        }
        if (state == LanHttpParser::State::Complete && parser.request().body.size() != parser.request().contentLength) {
            std::abort();
        }
        if (state == LanHttpParser::State::Failed && parser.errorStatus() < 400) {
            std::abort();
        }
    }
    return 0;
}
