#pragma once
#include "Platform/UserError.h"

namespace orvane {

// An action that cannot be performed, with the sentence shown for it.
class RemoteActionError : public platform::UserError {
public:
    explicit RemoteActionError(QString message) : UserError(std::move(message)) {}
    const QString &message() const noexcept { return userText(); }
    bool operator==(const RemoteActionError &other) const { return message() == other.message(); }
};

} // namespace orvane
