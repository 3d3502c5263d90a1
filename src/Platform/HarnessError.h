#pragma once
#include "Platform/UserError.h"

namespace platform {

// The general error of the core services: one complete user-facing sentence, no codes.
class HarnessError : public UserError {
public:
    explicit HarnessError(QString sentence) : UserError(std::move(sentence)) {}
    const QString &description() const noexcept { return userText(); }
    bool operator==(const HarnessError &other) const { return description() == other.description(); }
};

} // namespace platform
