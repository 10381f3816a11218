#pragma once

// Internal to the matrix library: loops compiled twice, as plain x86 code and
// as AVX2 code, the one to run chosen by the dynamic loader from what the
// processor has. Each element is still one IEEE operation, so no bit depends
// on the choice.

#if defined(__GNUC__) && !defined(__clang__) && defined(__linux__) \
    && (defined(__x86_64__) || defined(__i386__))
#define QEL_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QEL_AVX2_CLONES
#endif
