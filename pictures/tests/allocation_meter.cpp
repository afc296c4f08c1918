/*
 * Counts heap bytes held by wrapping glibc's allocation functions: each block's usable size is
 * added on allocation and subtracted on release, and a running maximum is kept. held is the
 * current total, peak the largest total seen, and base the total at the last reset, so
 * allocationPeak reports the growth since then.
 */
#include "pictures/tests/allocation_meter.h"

#include <malloc.h>

#include <atomic>

// glibc's own allocator under its internal names.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* block);
}

namespace {

std::atomic<std::size_t> held{0};
std::atomic<std::size_t> base{0};
std::atomic<std::size_t> peak{0};

void* taken(void* block) {
    if (block != nullptr) {
        const std::size_t now = held += malloc_usable_size(block);
        std::size_t seen = peak.load();
        // On failure compare_exchange_weak reloads seen, so the loop ends once peak is at least
        // now. Held 132 against peak 120 makes peak 132.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    return block;
}

void given(void* block) {
    if (block != nullptr) held -= malloc_usable_size(block);
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) { return taken(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return taken(__libc_calloc(count, size)); }
void* realloc(void* block, std::size_t size) {
    // The old block is uncounted first; if realloc fails, the old block is still owned, so it is
    // counted again.
    given(block);
    void* moved = __libc_realloc(block, size);
    if (moved == nullptr && block != nullptr && size != 0) return taken(block);  // the old block stays
    return taken(moved);
}
void free(void* block) {
    given(block);
    __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) { return taken(__libc_memalign(alignment, size)); }
// aligned_alloc goes through memalign, so its blocks are counted like the others.
void* aligned_alloc(std::size_t alignment, std::size_t size) { return taken(__libc_memalign(alignment, size)); }
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    *block = taken(__libc_memalign(alignment, size));
    return *block != nullptr || size == 0 ? 0 : 12;  // ENOMEM
}

}  // extern "C"

namespace onesetup::testing {

void resetAllocationPeak() {
    base = held.load();
    // peak starts at the current total, so allocationPeak never goes below zero.
    peak = held.load();
}

std::size_t allocationPeak() { return peak.load() - base.load(); }

}  // namespace onesetup::testing
