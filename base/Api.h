#pragma once

// The public API. A shared build of the libraries compiles them with hidden
// visibility, so that only what the public headers declare between
// QEL_PUBLIC_BEGIN and QEL_PUBLIC_END is exported; in a static build, and
// for the headers' users, the two change nothing.

#if defined(__GNUC__) && !defined(_WIN32)
#define QEL_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define QEL_PUBLIC_END _Pragma("GCC visibility pop")
#else
#define QEL_PUBLIC_BEGIN
#define QEL_PUBLIC_END
#endif
