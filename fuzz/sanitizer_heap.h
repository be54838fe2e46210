// The sanitizer allocator's heap counters and hooks, in builds with AddressSanitizer
// (TEXLOAD_SANITIZER_HEAP is then defined). The runtime's own header ships with clang only, so
// with GCC the three calls are declared here as the runtime exports them.
#pragma once

#include <cstddef>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TEXLOAD_SANITIZER_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define TEXLOAD_SANITIZER_HEAP 1
#endif

#ifdef TEXLOAD_SANITIZER_HEAP
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" {
size_t __sanitizer_get_allocated_size(const volatile void* p);
size_t __sanitizer_get_current_allocated_bytes(void);
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
}
#endif
#endif
