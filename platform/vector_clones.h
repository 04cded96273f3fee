// Loops that the compiler turns into vector code are built twice on 64-bit x86 where the
// system's loader can choose between versions of a function (GNU ifunc): once for the processors
// every build must run on, with 16-byte vectors, and once for those with AVX2, twice as wide. The
// choice is made once, when the program starts; both versions compute the same bytes. Elsewhere
// (32-bit Windows among them), with clang, which does not clone templates, and under
// ThreadSanitizer, whose checks in the loader's choosing function would run before the
// sanitizer is set up, the one plain version is built.
#pragma once

#if defined(__x86_64__) && defined(__ELF__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(__SANITIZE_THREAD__)
#define KVR_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

#ifndef KVR_VECTOR_CLONES
#define KVR_VECTOR_CLONES
#endif
