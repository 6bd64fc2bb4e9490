// libx265 keeps a few small allocations past closing an encoder; the HEVC fixtures would otherwise
// fail the sanitizer build on memory that is not ours. Read only when LeakSanitizer runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
