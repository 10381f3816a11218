#pragma once

#include "Api.h"
#include <cstddef>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

QEL_PUBLIC_BEGIN

namespace qel::detail {

// The allocator of a matrix's element storage. Two things differ from the
// standard one, neither visible in any value:
// - Elements are default-initialised, so storage that an operation is about
//   to overwrite is not zero-filled first; operations that promise zeros
//   write them.
// - Blocks of 32 MiB and more, which the C library maps afresh on every
//   allocation, are mapped here with transparent huge pages: a temporary of
//   ten million values then costs 40 page faults instead of 20,000.
template <typename T>
class StorageAllocator {
public:
    using value_type = T;

    StorageAllocator() noexcept = default;
    template <typename U>
    StorageAllocator(StorageAllocator<U> const&) noexcept {}

    T* allocate(std::size_t n)
    {
        if (n > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        std::size_t const bytes = n * sizeof(T);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes >= mappedBlock)
            return static_cast<T*>(mapHuge(bytes));
#endif
        return static_cast<T*>(::operator new(bytes));
    }

    void deallocate(T* p, [[maybe_unused]] std::size_t n) noexcept
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (n * sizeof(T) >= mappedBlock) {
            ::munmap(p, roundUp(n * sizeof(T)));
            return;
        }
#endif
        ::operator delete(p);
    }

    template <typename U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }

    template <typename U, typename... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(StorageAllocator const&, StorageAllocator const&) noexcept { return true; }
    friend bool operator!=(StorageAllocator const&, StorageAllocator const&) noexcept { return false; }

private:
    static constexpr std::size_t mappedBlock = std::size_t(32) << 20;
    static constexpr std::size_t hugePage = std::size_t(2) << 20;

    static std::size_t roundUp(std::size_t bytes) { return (bytes + hugePage - 1) & ~(hugePage - 1); }

#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // A mapping aligned to a huge page, so that every part of it can be one.
    static void* mapHuge(std::size_t bytes)
    {
        std::size_t const length = roundUp(bytes);
        if (length < bytes || length + hugePage < length)
            throw std::bad_alloc();
        void* const raw = ::mmap(nullptr, length + hugePage, PROT_READ | PROT_WRITE,
                                 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED)
            throw std::bad_alloc();
        std::size_t const address = reinterpret_cast<std::size_t>(raw);
        std::size_t const aligned = (address + hugePage - 1) & ~(hugePage - 1);
        if (aligned > address)
            ::munmap(raw, aligned - address);
        std::size_t const tail = address + length + hugePage - (aligned + length);
        if (tail > 0)
            ::munmap(reinterpret_cast<void*>(aligned + length), tail);
        ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
        return reinterpret_cast<void*>(aligned);
    }
#endif
};

} // namespace qel::detail

QEL_PUBLIC_END
