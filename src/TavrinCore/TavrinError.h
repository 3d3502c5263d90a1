#pragma once
#include "Platform/UserError.h"

#include <exception>
#include <optional>
#include <utility>

namespace tavrin {

// Errors that can describe themselves for logs without user data.
class SafeLoggable {
public:
    virtual ~SafeLoggable() = default;
    virtual QString safeDescription() const = 0;
};

// Errors that carry a system error domain and code (the bridged form of platform errors).
class DomainCarrying {
public:
    virtual ~DomainCarrying() = default;
    virtual QString errorDomain() const = 0;
    virtual long long errorCode() const = 0;
};

// The error of every exchange with the maker's account service.
class TavrinError : public platform::UserError, public SafeLoggable {
public:
    enum class Kind { status, transport, invalidResponse };

    static TavrinError status(int code);
    static TavrinError transport(const QString &reason);
    static TavrinError invalidResponse();
    // An answer the client stopped reading at its size limit: unreadable, and said as too large.
    static TavrinError answerTooLarge();

    Kind kind() const { return m_kind; }
    int statusCode() const { return m_status; }
    const QString &reason() const { return m_reason; }
    QString safeDescription() const override;

    bool operator==(const TavrinError &other) const;

private:
    TavrinError(Kind kind, int status, QString reason);
    static QString userTextFor(Kind kind, int status, const QString &reason);

    Kind m_kind;
    int m_status = 0;
    QString m_reason;
};

// The input checks of a support upload.
class DiagnosticsInputError : public platform::UserError, public SafeLoggable {
public:
    enum class Case { emptyArchive, archiveTooLarge, descriptionTooLong };

    explicit DiagnosticsInputError(Case value);
    Case value() const { return m_case; }
    QString safeDescription() const override;
    bool operator==(const DiagnosticsInputError &other) const { return m_case == other.m_case; }

private:
    Case m_case;
};

// The error's type as written in the source ("platform::HarnessError").
QString errorTypeName(const std::exception &error);
// The platform domain and code the error carries: its own, the POSIX domain of file and system errors;
// absent for other errors.
std::optional<std::pair<QString, long long>> errorDomainAndCode(const std::exception &error);

// A log-safe text for any error: never its user text, only type names, known domains and codes.
QString safeLogDescription(const std::exception &error);
QString safeLogDescription(const std::exception_ptr &error);

} // namespace tavrin
