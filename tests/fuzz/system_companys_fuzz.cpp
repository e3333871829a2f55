// Fuzz target: the company list reader on arbitrary bytes. A malformed list
// may only raise a ProtocolError; a list that reads must write back to a
// stream that reads again to the same entries.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/byte_stream.h"
#include "protocol/errors.h"
#include "protocol/system_companys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    protocol::ByteStream in(data, size);
    protocol::TSystemCompanys list;
    try {
        list.LoadFromStream(in);
    } catch (const protocol::ProtocolError&) {
        if (list.Count() != 0) std::abort();
        return 0;
    }
    protocol::ByteStream out;
    list.SaveToStream(out);
    out.seek(0);
    protocol::TSystemCompanys again;
    again.LoadFromStream(out);
    if (again.Count() != list.Count() || out.remaining() != 0) std::abort();
    for (int i = 0; i < list.Count(); ++i) {
        const protocol::TSystemCompany* a = list.Items(i);
        const protocol::TSystemCompany* b = again.Items(i);
        if (a->Key != b->Key || a->CompanyName != b->CompanyName || a->PersonName != b->PersonName)
            std::abort();
    }
    return 0;
}
