// libFuzzer target for the DNS message parser. Besides "never crash", it checks that whatever the
// parser accepts, the builder can write back and the parser reads again to the same message: among
// other things, compression must never chain pointers past the parser's kMaxPointerHops.
#include "DnsBuilder.h"
#include "DnsParser.h"

#include <cstdlib>

using namespace dnswire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const ParseResult first = parseMessage({data, size});
    if (!first.ok())
        return 0;
    for (bool compress : {true, false}) {
        const auto bytes = encodeMessage(first.message, BuildOptions{compress});
        if (!bytes)
            std::abort(); // everything parsed must be writable
        // Expanding compressed names may outgrow a UDP payload; such a message cannot come back.
        if (bytes->size() > kMaxMessageSize)
            continue;
        const ParseResult second = parseMessage(*bytes);
        if (!second.ok() || !(second.message == first.message))
            std::abort();
    }
    return 0;
}
