#pragma once
// Qt is not built with ThreadSanitizer, so the locks with which its thread pool and its futures hand
// work and results between threads are invisible to it. These marks tell it about those hand-overs;
// in every other build they are nothing.
// g++ says it builds with ThreadSanitizer through __SANITIZE_THREAD__; clang defines no such macro and
// answers only __has_feature(thread_sanitizer).
#if defined(__SANITIZE_THREAD__)
#define ORVANE_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_THREAD_SANITIZER 1
#endif
#endif

#if defined(ORVANE_THREAD_SANITIZER)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

#if defined(ORVANE_THREAD_SANITIZER)
inline constexpr bool raceAnnotationsOn = true;
inline char qtHandOverMark;
inline void markHandedOver() { __tsan_release(&qtHandOverMark); }
inline void markTakenOver() { __tsan_acquire(&qtHandOverMark); }
#else
inline constexpr bool raceAnnotationsOn = false;
inline void markHandedOver() {}
inline void markTakenOver() {}
#endif

} // namespace platform
