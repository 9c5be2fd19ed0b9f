// Linked into every program of the sanitizer build.
//
// GCC 12's runtime hooks __tls_get_addr to record dynamic TLS blocks as leak-check roots.
// Mesa allocates such blocks at aligned addresses inside heap chunks; when one lies just past
// a page boundary the runtime mistakes it for a glibc block, reads a bogus header as its
// range, and LeakSanitizer faults scanning it at exit. Leak detection itself stays on.
extern "C" const char *__asan_default_options() { return "intercept_tls_get_addr=0"; }
