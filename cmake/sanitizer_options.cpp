// Sanitizer settings built into calendar.cgi in a sanitizer build. A web
// server (and the test harness) starts the program with an environment of its
// own, so the settings cannot come from ASAN_OPTIONS: every report aborts the
// process, which a test sees as a crash whatever exit status it expects.
extern "C" const char* __asan_default_options() { return "abort_on_error=1:detect_leaks=1"; }
extern "C" const char* __ubsan_default_options() { return "abort_on_error=1:print_stacktrace=1"; }
