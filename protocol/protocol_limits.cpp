/*
 * Charges bytes against a decoder's own cap first, then against the shared budget; a refusal
 * throws before either count changes.
 */
#include "protocol/protocol_limits.h"

#include "protocol/errors.h"

namespace protocol {

void SharedCharge::take(size_t bytes) {
    if (!m_budget || bytes == 0) return;
    if (!m_budget->take(bytes)) throw MemoryBudgetExhaustedError("Memoria de pedidos agotada");
    m_taken += bytes;
}

void SharedCharge::give(size_t bytes) {
    if (!m_budget) return;
    // Capped at what is held: after take(100), give(150) returns 100.
    bytes = bytes < m_taken ? bytes : m_taken;
    m_taken -= bytes;
    if (bytes) m_budget->give(bytes);
}

void MemoryBudget::charge(size_t bytes, const char* what) {
    if (bytes > m_left) throw MalformedMessageError(what);
    if (m_shared) m_shared->take(bytes);
    m_left -= bytes;
}

void MemoryBudget::chargeEach(size_t count, size_t unitBytes, const char* what) {
    // Dividing cannot overflow: with 100 left and units of 30, 3 fit and 4 are refused.
    if (unitBytes != 0 && count > m_left / unitBytes) throw MalformedMessageError(what);
    if (m_shared) m_shared->take(count * unitBytes);
    m_left -= count * unitBytes;
}

}  // namespace protocol
