/*
 * Builds the error types and turns an exception into display text, preferring the system's own
 * wording over that of a library.
 */
#include "Platform/UserError.h"

#include <nlohmann/json.hpp>

namespace platform {

// m_utf8 is made from m_text, so m_text must stay declared first. Keeping the bytes as a member
// gives what() a pointer that lives as long as the error.
UserError::UserError(QString userText) : m_text(std::move(userText)), m_utf8(m_text.toStdString()) {}

FileError::FileError(QString userText, int errorNumber) : UserError(std::move(userText)), m_errno(errorNumber) {}

UserError dataFormatError()
{
    return UserError(QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));
}

QString errorDescription(const std::exception &error)
{
    if (const auto *own = dynamic_cast<const UserError *>(&error)) return own->userText();
    // A JSON parser's or reader's own text ("[json.exception.parse_error.101] …") is not for people.
    if (dynamic_cast<const nlohmann::json::exception *>(&error)) return dataFormatError().userText();
    return QString::fromUtf8(error.what());
}

QString errorDescription(const std::exception_ptr &error)
{
    try {
        // Rethrowing is the way to reach the object behind an exception_ptr; what does not derive
        // from std::exception gets the fixed text.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorDescription(e);
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace platform
