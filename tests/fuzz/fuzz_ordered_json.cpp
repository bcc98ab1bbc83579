// libFuzzer target for the order-keeping JSON reader. Besides "never crash", it checks that whatever
// the reader accepts, the writer writes in a form the reader takes back to the same value (kinds,
// integers against reals, member order), and that writing that value again gives the same text.
#include "services/json/OrderedJson.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::optional<ojson::Value> first = ojson::parse(QByteArrayView(data, qsizetype(size)));
    if (!first)
        return 0;
    const QByteArray written = ojson::write(*first);
    const std::optional<ojson::Value> second = ojson::parse(written);
    if (!second || !(*second == *first))
        std::abort(); // everything read must be written in a form that reads back the same
    if (ojson::write(*second) != written)
        std::abort();
    return 0;
}
