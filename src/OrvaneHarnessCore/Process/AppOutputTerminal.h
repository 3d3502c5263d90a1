#pragma once
#include <QtCore/QString>

namespace orvane {

// A terminal that a program launched on this machine writes its output to; the run session holds
// its output and error terminals through this interface.
class AppOutputTerminal {
public:
    virtual ~AppOutputTerminal() = default;

    // Device path the launched program opens as its output.
    virtual QString path() const = 0;
    // Delivers what is still waiting and stops reading; later calls do nothing.
    virtual void finish() = 0;
};

} // namespace orvane
