#pragma once

// Whether the process allocates from the C library's heap, which the heap
// cases measure and trim: under AddressSanitizer the allocator is its own,
// and keeps what is freed in quarantine.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELO_TEST_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELO_TEST_OWN_ALLOCATOR 1
#endif

namespace kelo::test {

#if defined(__GLIBC__) && !defined(KELO_TEST_OWN_ALLOCATOR)
inline constexpr bool kCLibraryHeap = true;
#else
inline constexpr bool kCLibraryHeap = false;
#endif

}  // namespace kelo::test
