// Linked into the GUI test binaries only. They run the system's OpenGL stack (Mesa llvmpipe, LLVM) and
// X11 libraries, which keep a few allocations for the life of the process; leak reports about those say
// nothing of our code, whose leaks the headless tests (run under the same sanitizer) still catch.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
