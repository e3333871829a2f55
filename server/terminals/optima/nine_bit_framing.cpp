// Marked 9-bit byte streams.

#include "server/terminals/optima/nine_bit_framing.h"

#include <utility>

namespace server::terminals::optima {

namespace {

constexpr char kMark = '\xFF';

}  // namespace

std::string markedWords(const std::vector<NineBitWord>& words) {
    std::string out;
    for (const NineBitWord& word : words) {
        const char byte = static_cast<char>(word.value);
        if (word.address) {
            out += kMark;
            out += '\0';
        } else if (byte == kMark) {
            out += kMark;
        }
        out += byte;
    }
    return out;
}

void NineBitDecoder::feed(std::string_view bytes) {
    m_pending.append(bytes);
    size_t at = 0;
    while (at < m_pending.size()) {
        if (m_pending[at] != kMark) {
            m_words.push_back({static_cast<uint8_t>(m_pending[at]), false});
            ++at;
            continue;
        }
        if (at + 1 >= m_pending.size()) break;
        if (m_pending[at + 1] == kMark) {
            m_words.push_back({0xFF, false});
            at += 2;
            continue;
        }
        if (m_pending[at + 1] != '\0') {  // not a marking: a plain FF
            m_words.push_back({0xFF, false});
            ++at;
            continue;
        }
        // FF 00 x: a byte that came with the ninth bit set. termios writes
        // FF 00 00 for a break too, which reads as address 0 here.
        if (at + 2 >= m_pending.size()) break;
        m_words.push_back({static_cast<uint8_t>(m_pending[at + 2]), true});
        at += 3;
    }
    m_pending.erase(0, at);
}

std::vector<NineBitWord> NineBitDecoder::take() {
    return std::exchange(m_words, {});
}

}  // namespace server::terminals::optima
