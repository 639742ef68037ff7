// Leaks of system libraries that the tests cannot free, for sanitizer builds: fontconfig keeps
// its configuration for the life of the process once Qt has loaded a font.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
