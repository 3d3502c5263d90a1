#pragma once
#include <QtCore/QStringList>

// The "terminal-bootstrap" helper mode: runs in the child a terminal session spawned on a fresh
// pseudo-terminal, with the status pipe's write end on descriptor 3.
namespace orvane::TerminalBootstrap {

// Becomes the program at the first argument's path (all arguments as its argument vector), as the
// session leader of the terminal on standard input. Without an argument, or when a step fails (the
// error number then goes to descriptor 3), the process exits with status 127.
[[noreturn]] void exec(const QStringList &arguments);

} // namespace orvane::TerminalBootstrap
