#pragma once
#include <QtCore/QString>

#include <exception>
#include <string>

namespace platform {

// The one base of the system's error types: an exception that carries the text shown to the user.
class UserError : public std::exception {
public:
    explicit UserError(QString userText);
    const QString &userText() const noexcept { return m_text; }
    const char *what() const noexcept override { return m_utf8.c_str(); }

private:
    QString m_text;
    std::string m_utf8;
};

// Thrown by the file operations of this layer; the text names the file and the system's reason.
class FileError : public UserError {
public:
    FileError(QString userText, int errorNumber);
    int errorNumber() const noexcept { return m_errno; }

private:
    int m_errno;
};

// The platform's error for data that does not parse in the format it claims (a property list, JSON
// text): "The data couldn’t be read because it isn’t in the correct format."
UserError dataFormatError();

// The text to show or record for any error: the user text of the system's own errors, the
// description of any other exception.
QString errorDescription(const std::exception &error);
QString errorDescription(const std::exception_ptr &error);

} // namespace platform
