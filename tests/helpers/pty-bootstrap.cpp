// Runs the child step of the pseudo-terminal spawn, as the application's terminal-bootstrap mode does:
//   pty-bootstrap PROGRAM [ARGUMENTS...]
// Returns only when PROGRAM could not be started, with the error number.
#include "OrvaneHarnessCore/Process/ProcessPrimitives.h"

int main(int argc, char **argv)
{
    if (argc < 2) return 64;
    return orvane_pty_child_exec(argv[1], argv + 1);
}
