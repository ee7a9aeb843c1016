#pragma once

// What sets the checked build (AddressSanitizer and UBSan) apart for the
// cases that measure the process: its allocator stands in place of the C
// library's heap, keeping what is freed in quarantine, and everything runs
// some times slower.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELO_TEST_CHECKED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KELO_TEST_CHECKED_BUILD 1
#endif

namespace kelo::test {

#if defined(KELO_TEST_CHECKED_BUILD)
inline constexpr bool kCheckedBuild = true;
#else
inline constexpr bool kCheckedBuild = false;
#endif

#if defined(__GLIBC__) && !defined(KELO_TEST_CHECKED_BUILD)
inline constexpr bool kCLibraryHeap = true;
#else
inline constexpr bool kCLibraryHeap = false;
#endif

// A bound on how long the main thread may be held is the program's as
// built for use; the checked build gets this many times as long.
inline constexpr int kCheckedSlowdown = kCheckedBuild ? 3 : 1;

}  // namespace kelo::test
