// ADDRESS_SANITIZER is defined in a build with AddressSanitizer (GCC or
// clang), for checks of memory use that its quarantine and shadow would skew.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER 1
#endif
#endif
