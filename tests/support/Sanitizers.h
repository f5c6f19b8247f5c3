#ifndef PLM3DTEST_Sanitizers_H
#define PLM3DTEST_Sanitizers_H
// Whether this program runs under AddressSanitizer or ThreadSanitizer (GCC
// tells through __SANITIZE_*__, clang through __has_feature). Tests that
// cap a child's address space skip the cap then: the sanitizers reserve far
// more address space than the program uses.

namespace plm3dtest {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace plm3dtest

#endif
