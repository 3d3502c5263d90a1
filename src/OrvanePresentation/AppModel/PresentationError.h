#pragma once
#include "Platform/UserError.h"

namespace orvane {

// The model layer's error: one complete sentence for the user, which is also its description.
class PresentationError : public platform::UserError {
public:
    explicit PresentationError(QString message) : UserError(std::move(message)) {}
    const QString &message() const noexcept { return userText(); }
};

} // namespace orvane
