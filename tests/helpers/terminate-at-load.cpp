// Loaded into a program with LD_PRELOAD: sends the program SIGTERM while its libraries start, before its
// main runs, as a signal sent right at its launch may come. What the program starts does not load it.
#include <csignal>
#include <cstdlib>

namespace {

[[gnu::constructor]] void terminateAtLoad()
{
    ::unsetenv("LD_PRELOAD");
    ::raise(SIGTERM);
}

} // namespace
