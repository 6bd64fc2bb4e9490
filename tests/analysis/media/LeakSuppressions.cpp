// libx265 keeps a few small allocations past closing an encoder, and fontconfig (under Cairo, which
// draws the slate fixtures) its parsed configuration; the fixtures would otherwise fail the sanitizer
// build on memory that is not ours. Read only when LeakSanitizer runs.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\nleak:libfontconfig.so\n"; }
