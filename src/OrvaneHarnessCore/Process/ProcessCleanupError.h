#pragma once
#include "Platform/UserError.h"

namespace orvane {

// Failure to identify, list or stop a tracked process tree; told apart from HarnessError by its type.
class ProcessCleanupError : public platform::UserError {
public:
    explicit ProcessCleanupError(QString description) : platform::UserError(std::move(description)) {}
    const QString &description() const noexcept { return userText(); }
};

} // namespace orvane
