// The adapter's state, for the back ends inside the platform layer.
//
// The game's flow is the only one to touch it: the back ends convert the page
// on display in that same flow (inside PlatformWait) and hand pixels on from
// there, so the state needs no lock and nothing here is atomic.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older headers lack it
#endif

// Video memory of a megabyte or more is mapped as whole huge pages (2 MB,
// aligned), asked for as such: where the kernel has them, one fault zeroes
// it all, where three hundred small pages were each allocated, zeroed and
// freed again (half a millisecond of every headless start and end).
constexpr size_t kVideoHugePage = size_t{2} << 20;
inline size_t VideoMappedBytes(size_t bytes) {
    return bytes >= kVideoHugePage / 2 ? (bytes + kVideoHugePage - 1) & ~(kVideoHugePage - 1)
                                       : bytes;
}
#endif

#include "machine/platform.h"

// Video memory starts on a 64-byte line, so that every line of a page whose
// pitch is a multiple of 64 does too: whole lines copied from a picture kept
// the same way then go by aligned stores (a page that began 16 bytes into a
// line made the background's copy about a tenth slower).
template <class T>
struct LineAlignedAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlignment{64};
    LineAlignedAllocator() = default;
    template <class U>
    explicit LineAlignedAllocator(const LineAlignedAllocator<U>&) {}
    // Hands out zeroed memory, so a new mode's pages are not filled twice
    // (its elements are left as found). On Linux the pages come from the
    // kernel all at once, already zeroed, rather than by a few hundred
    // faults as the first clear reaches each of them.
    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
#if defined(__linux__)
        const size_t mapped = VideoMappedBytes(bytes);
        void* p = nullptr;
        if (mapped == bytes) {
            p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
        } else {
            // A huge page's more, for an aligned start; the rest goes back.
            void* raw = mmap(nullptr, mapped + kVideoHugePage, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (raw == MAP_FAILED)
                throw std::bad_alloc();
            char* const first = static_cast<char*>(raw);
            const size_t skip =
                (kVideoHugePage - reinterpret_cast<uintptr_t>(first) % kVideoHugePage) %
                kVideoHugePage;
            if (skip > 0)
                munmap(first, skip);
            munmap(first + skip + mapped, kVideoHugePage - skip);
            p = first + skip;
            madvise(p, mapped, MADV_HUGEPAGE);
            // All of it at once (in small pages where there are no huge
            // ones); an older kernel faults it in as it is first touched.
            madvise(p, bytes, MADV_POPULATE_WRITE);
        }
#else
        void* p = ::operator new(bytes, kAlignment);
        std::memset(p, 0, bytes);
#endif
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) {
#if defined(__linux__)
        munmap(p, VideoMappedBytes(n * sizeof(T)));
#else
        (void)n;
        ::operator delete(p, kAlignment);
#endif
    }
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    bool operator==(const LineAlignedAllocator&) const = default;
};

struct VideoState {
    bool hasDisplay = true;
    PlatformMode mode;
    uint16_t currentMode = 3;  // text
    bool textMode = true;
    std::vector<uint8_t, LineAlignedAllocator<uint8_t>> memory;
    uint32_t displayStart = 0;
    std::array<std::array<uint8_t, 3>, 256> palette{};
};

// No display at all: the reason, for the fatal report.
void SetDisplayAbsent(const std::string& reason);
// Why there is no display (the window system's error), "" when there is one.
std::string DisplayError();

// A hash of the picture last on display (kept after the return to the text
// screen): the mode, the palette in 8-bit modes and the lines shown.
uint64_t HashShownPicture();

// Grows whenever the picture on display may have changed (see
// PlatformVideoMemory): equal readings mean the same picture, so a window
// need not convert it again.
uint64_t PageChanges();

// Converts the page on display (the play area, or the whole page when full is
// set) into ARGB8888 pixels.
void CaptureDisplay(bool full, std::vector<uint32_t>& out, int& width, int& height);
