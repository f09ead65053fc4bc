// Sanitizers: whether the tests run under a sanitizer that reserves a large
// shadow of the address space, which cannot run under a small limit of it.
#pragma once

namespace sanitizers {

// ASan and TSan reserve a large shadow of the address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kShadowSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kShadowSanitizer = true;
#else
inline constexpr bool kShadowSanitizer = false;
#endif
#else
inline constexpr bool kShadowSanitizer = false;
#endif

}  // namespace sanitizers
