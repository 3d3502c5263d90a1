#pragma once
#include <QtCore/QString>

namespace orvane {

// A project's Claude setup as workspace sync shares it: whether it is on and its name; the folder
// stays on each machine.
struct SharedClaudeSetup {
    bool enabled = false;
    QString name;

    // The name by canonical equivalence.
    bool operator==(const SharedClaudeSetup &other) const;
};

} // namespace orvane
