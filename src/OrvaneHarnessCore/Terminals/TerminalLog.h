#pragma once

namespace tavrin {
class TavrinLogger;
}

namespace orvane {

// The logger of the terminal machinery (category "terminal").
const tavrin::TavrinLogger &terminalLogger();

} // namespace orvane
