#pragma once
#include <QtCore/QString>

namespace orvane {

// A project's Claude setup as workspace sync shares it: whether it is on and its name; the folder
// stays on each machine.
struct SharedClaudeSetup {
    bool enabled = false;
    QString name;

    bool operator==(const SharedClaudeSetup &) const = default;
};

} // namespace orvane
