#pragma once
// Qt is not built with ThreadSanitizer, so the locks with which its thread pool and its futures hand
// work and results between threads are invisible to it. These marks tell it about those hand-overs;
// in every other build they are nothing.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

#if defined(__SANITIZE_THREAD__)
inline char qtHandOverMark;
inline void markHandedOver() { __tsan_release(&qtHandOverMark); }
inline void markTakenOver() { __tsan_acquire(&qtHandOverMark); }
#else
inline void markHandedOver() {}
inline void markTakenOver() {}
#endif

} // namespace platform
