#include "Platform/UserError.h"

namespace platform {

UserError::UserError(QString userText) : m_text(std::move(userText)), m_utf8(m_text.toStdString()) {}

FileError::FileError(QString userText, int errorNumber) : UserError(std::move(userText)), m_errno(errorNumber) {}

} // namespace platform
