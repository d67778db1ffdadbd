// TAVA_WIDER_VECTORS: put before a function whose loops the compiler
// vectorizes, to have it built twice, for AVX2 and for any x86-64, and the
// form this processor runs chosen when the program is loaded.
//
// Not under ThreadSanitizer: the clones' resolver runs while the program is
// loaded, before the sanitizer's run time is ready, and crashes every
// program at start.
#pragma once

#if defined(__SANITIZE_THREAD__) || !defined(__x86_64__)
#define TAVA_WIDER_VECTORS
#else
#define TAVA_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#endif
