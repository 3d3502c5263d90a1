// Linked into every program of the sanitized build, so that LeakSanitizer ignores leaks inside the
// third-party libraries in every run: also in a program that a test, or the application, starts with an
// environment of its own.
extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libQt6Core\n"
           "leak:libQt6Gui\n"
           "leak:libQt6Network\n"
           "leak:libfontconfig\n"
           "leak:libdbus\n"
           // The keychain: QtKeychain loads libsecret, which keeps GLib's D-Bus state for the process.
           "leak:libqt6keychain\n"
           "leak:libsecret\n"
           "leak:libglib\n"
           "leak:libgio\n"
           // Qt's TLS backend: OpenSSL keeps error and context state per thread, and Qt's network
           // threads can end without releasing it. Its stacks stop inside libcrypto, so the library is named.
           "leak:libcrypto\n"
           "leak:libssl\n"
           // glibc keeps the list of a thread's thread_local destructors in a block of its own; a worker
           // still running when the process exits leaves it behind, reported as a leak of the exit.
           "leak:__cxa_thread_atexit_impl\n";
}
