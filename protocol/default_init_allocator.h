#pragma once
// DefaultInitAllocator: std::allocator whose value-initialisation leaves the
// values unset, so that resize(n) of a vector that a writer fills next does
// not first write zeros; resize(n, v) still fills them. Stateless; any thread.

#include <memory>
#include <new>
#include <utility>

namespace protocol {

template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};

}  // namespace protocol
