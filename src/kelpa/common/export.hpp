#pragma once
// KELPA_API marks what the core offers its callers. The core is compiled with hidden symbols, so
// a shared libkelpa exports only the functions and classes so marked; its internal headers carry
// no marks and stay inside the library.
#if defined(__GNUC__) || defined(__clang__)
#define KELPA_API __attribute__((visibility("default")))
#else
#define KELPA_API
#endif
