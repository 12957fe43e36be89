// Default options of the sanitizer runtime, compiled into every executable
// of the sanitizer build (ASAN_OPTIONS given at run time still override
// them).
//
// intercept_tls_get_addr=0: the runtime's tracking of dynamic thread-local
// blocks (those of libraries loaded with dlopen: the plug-ins, libavcodec
// and the libraries behind it) guesses a block's bounds from its address.
// glibc allocates these blocks with malloc, and a block that malloc places
// 16 bytes past a page boundary is taken for an older glibc's block with a
// header in front of it: the "header" is read from the allocator's own data
// and gives a range of gigabytes at a made-up address. The leak check at
// exit scans that range and the checker itself faults ("Tracer caught signal
// 11"), failing a test that passed, depending on where the process's memory
// happened to lie. Without the tracking the blocks are still seen: they are
// heap blocks reached from the thread's own table, so leak checking keeps
// all it finds.
const char *__asan_default_options(void);
const char *__asan_default_options(void) { return "intercept_tls_get_addr=0"; }
