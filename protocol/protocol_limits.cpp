#include "protocol/protocol_limits.h"

#include "protocol/errors.h"

namespace protocol {

void MemoryBudget::charge(size_t bytes, const char* what) {
    if (bytes > m_left) throw MalformedMessageError(what);
    m_left -= bytes;
}

void MemoryBudget::chargeEach(size_t count, size_t unitBytes, const char* what) {
    if (unitBytes != 0 && count > m_left / unitBytes) throw MalformedMessageError(what);
    m_left -= count * unitBytes;
}

}  // namespace protocol
