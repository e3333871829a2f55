#pragma once
// TextArena: one growable block of bytes that holds the texts of a MemTable
// (cells refer to them by offset and length). Appending copies the bytes
// behind the last ones, growing the block by doubling; reserve() grows it to
// exactly the size asked, and shrinkToFit() gives back what lies behind the
// bytes in use without moving them where the allocator can (the block comes
// from malloc). A copy holds exactly the bytes in use. Appending bytes that
// lie inside the arena itself is allowed. Not thread-safe.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace protocol {

class TextArena {
  public:
    TextArena() = default;
    TextArena(const TextArena& other) { *this = other; }
    TextArena& operator=(const TextArena& other) {
        if (this == &other) return *this;
        Block copy;
        if (other.m_size > 0) {
            copy = allocate(other.m_size);
            std::memcpy(copy.get(), other.m_data.get(), other.m_size);
        }
        m_data = std::move(copy);
        m_size = m_capacity = other.m_size;
        return *this;
    }
    TextArena(TextArena&& other) noexcept { swap(other); }
    TextArena& operator=(TextArena&& other) noexcept {
        if (this != &other) {
            m_data = std::move(other.m_data);
            m_size = std::exchange(other.m_size, 0);
            m_capacity = std::exchange(other.m_capacity, 0);
        }
        return *this;
    }

    const char* data() const { return m_data.get(); }
    char* data() { return m_data.get(); }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }

    // Keeps the bytes; the memory stays for the next texts.
    void clear() { m_size = 0; }
    // Drops the bytes from `size` on (a size at or above size() does nothing).
    void truncate(size_t size) {
        if (size < m_size) m_size = size;
    }
    // Capacity down to the bytes in use; the bytes stay where they are
    // unless the allocator moves them (a failure keeps the larger block).
    void shrinkToFit() {
        if (m_capacity == m_size) return;
        if (m_size == 0) {
            m_data.reset();
            m_capacity = 0;
            return;
        }
        if (void* smaller = std::realloc(m_data.get(), m_size)) {
            m_data.release();
            m_data.reset(static_cast<char*>(smaller));
            m_capacity = m_size;
        }
    }
    // Capacity of at least `bytes`, exactly that when it has to grow.
    void reserve(size_t bytes) {
        if (bytes > m_capacity) regrow(bytes, nullptr, 0);
    }
    // Appends n bytes (which may lie inside this arena) and returns the
    // offset of the first one.
    size_t append(const char* bytes, size_t n) {
        const size_t at = m_size;
        if (n > m_capacity - m_size) {
            regrow(grownCapacity(n), bytes, n);
        } else if (n > 0) {
            std::memcpy(m_data.get() + m_size, bytes, n);
        }
        m_size += n;
        return at;
    }
    // Appends n bytes that the caller writes at once into the pointer given;
    // the capacity must have room for them (see reserve).
    char* appendUninitialised(size_t n) {
        char* p = m_data.get() + m_size;
        m_size += n;
        return p;
    }

    void swap(TextArena& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

  private:
    size_t grownCapacity(size_t more) const {
        const size_t needed = m_size + more;
        const size_t doubled = m_capacity * 2 > 64 ? m_capacity * 2 : 64;
        return needed > doubled ? needed : doubled;
    }
    // New block of `capacity` bytes with the bytes in use and, behind them,
    // the n bytes given (copied before the old block goes).
    void regrow(size_t capacity, const char* bytes, size_t n) {
        Block block = allocate(capacity);
        if (m_size > 0) std::memcpy(block.get(), m_data.get(), m_size);
        if (n > 0) std::memcpy(block.get() + m_size, bytes, n);
        m_data = std::move(block);
        m_capacity = capacity;
    }

    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    using Block = std::unique_ptr<char, Free>;
    static Block allocate(size_t bytes) {
        void* p = std::malloc(bytes);
        if (p == nullptr) throw std::bad_alloc();
        return Block(static_cast<char*>(p));
    }

    Block m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace protocol
