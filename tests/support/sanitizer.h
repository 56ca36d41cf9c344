// Whether this test build runs under ThreadSanitizer, which runs threaded code about ten times
// slower: stress tests scale their counts down with it.
#pragma once

namespace vorn::test {

#if defined(__SANITIZE_THREAD__)
inline constexpr bool underThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
inline constexpr bool underThreadSanitizer = true;
#else
inline constexpr bool underThreadSanitizer = false;
#endif
#else
inline constexpr bool underThreadSanitizer = false;
#endif

// count normally, reduced under ThreadSanitizer (a tenth unless given).
constexpr int stressCount(int count, int underSanitizer = 0) {
  return underThreadSanitizer ? (underSanitizer > 0 ? underSanitizer : count / 10) : count;
}

}  // namespace vorn::test
