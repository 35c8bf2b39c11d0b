// Linked into every program of a sanitized build. Test harnesses and the sandbox start programs
// with environments of their own, so the options that make a report fail a test are built in;
// ASAN_OPTIONS and UBSAN_OPTIONS still add to them. The exit statuses are ones that no program
// of the project uses.

extern "C" const char* __asan_default_options() {
    return "halt_on_error=1:exitcode=86:detect_leaks=1:strict_string_checks=1:"
           "check_initialization_order=1:detect_stack_use_after_return=1";
}

extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:exitcode=87:print_stacktrace=1";
}
