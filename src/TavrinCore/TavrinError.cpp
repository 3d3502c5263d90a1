/*
 * Gives failures two separate texts: one for the user, fixed when the error is built, and one for
 * logs. TavrinError and DiagnosticsInputError choose both from their kind or case. For other
 * exceptions, safeLogDescription falls back to the type name plus a domain and code found by
 * errorDomainAndCode. Those helpers work on the dynamic type, so exceptions have to reach them by
 * reference, not as a sliced copy.
 */
#include "TavrinCore/TavrinError.h"

#include <cxxabi.h>
#include <system_error>
#include <typeinfo>

namespace tavrin {

// The base class is initialized before the members, so userTextFor reads the reason while it is
// still intact; the move into m_reason comes after. userTextFor is static because no member exists
// yet at that point.
TavrinError::TavrinError(Kind kind, int status, QString reason)
    : platform::UserError(userTextFor(kind, status, reason)), m_kind(kind), m_status(status), m_reason(std::move(reason))
{
}

TavrinError TavrinError::status(int code) { return TavrinError(Kind::status, code, QString()); }
TavrinError TavrinError::transport(const QString &reason) { return TavrinError(Kind::transport, 0, reason); }
TavrinError TavrinError::invalidResponse() { return TavrinError(Kind::invalidResponse, 0, QString()); }
// Shares its kind with invalidResponse(), so only the reason tells them apart. userTextFor
// compares against this exact text, so the two literals must change together.
TavrinError TavrinError::answerTooLarge() { return TavrinError(Kind::invalidResponse, 0, QStringLiteral("too large")); }

QString TavrinError::userTextFor(Kind kind, int status, const QString &reason)
{
    switch (kind) {
    case Kind::status:
        switch (status) {
        case 401: return QStringLiteral("Your sign-in expired. Sign in with Apple again.");
        case 403: return QStringLiteral("This is not available for this version of the app.");
        case 413: return QStringLiteral("The log archive is too large to send. Choose a shorter timeframe and try again.");
        case 429: return QStringLiteral("Too many requests. Wait a little and try again.");
        case 503: return QStringLiteral("The service is not available right now. Try again later.");
        // Any other code is shown as a number, so 500 ends in "(HTTP 500)."
        default:
            return QStringLiteral("The service could not complete the request (HTTP %1).").arg(QString::number(status));
        }
    case Kind::transport:
        // The reason acts as a key here: only this exact text selects the upload message, and any
        // other reason gets the general offline text.
        if (reason == QLatin1String("upload timed out"))
            return QStringLiteral("The log archive took too long to send. Try again on a faster connection, or choose a shorter timeframe.");
        return QStringLiteral("The service cannot be reached. You can continue offline.");
    case Kind::invalidResponse:
        if (reason == QLatin1String("too large")) return QStringLiteral("The service's answer was too large to read. Try again later.");
        return QStringLiteral("The service gave an answer this version does not understand.");
    }
    return {};
}

QString TavrinError::safeDescription() const
{
    switch (m_kind) {
    case Kind::status: return QStringLiteral("TavrinError.status(%1)").arg(QString::number(m_status));
    // The reason is left out because transport() accepts any text from its caller, which could
    // include user data.
    case Kind::transport: return QStringLiteral("TavrinError.transport");
    case Kind::invalidResponse:
        // The reason can be logged for this kind: the constructor is private, and the factories
        // give it only an empty text or "too large".
        return m_reason.isEmpty() ? QStringLiteral("TavrinError.invalidResponse") : QStringLiteral("TavrinError.invalidResponse(%1)").arg(m_reason);
    }
    return {};
}

// Compares the kind and then the one field that carries meaning for it. The user text needs no
// comparison, since it is derived from the same fields.
bool TavrinError::operator==(const TavrinError &other) const
{
    if (m_kind != other.m_kind) return false;
    switch (m_kind) {
    case Kind::status: return m_status == other.m_status;
    case Kind::transport: return m_reason == other.m_reason;
    case Kind::invalidResponse: return m_reason == other.m_reason;
    }
    return false;
}

namespace {
QString diagnosticsText(DiagnosticsInputError::Case value)
{
    switch (value) {
    case DiagnosticsInputError::Case::emptyArchive: return QStringLiteral("The log archive is empty or could not be read. Try again.");
    case DiagnosticsInputError::Case::archiveTooLarge:
        return QStringLiteral("The log archive is too large to send. Choose a shorter timeframe and try again.");
    case DiagnosticsInputError::Case::descriptionTooLong: return QStringLiteral("The description is too long. Shorten it and try again.");
    }
    return {};
}

// Turns the ABI's encoded name into the source form, for example "N6tavrin11TavrinErrorE" into
// "tavrin::TavrinError". If demangling fails, the encoded name is returned, so the result still
// identifies the type.
QString demangledTypeName(const std::type_info &type)
{
    int status = 0;
    char *name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString result = status == 0 && name ? QString::fromUtf8(name) : QString::fromUtf8(type.name());
    // __cxa_demangle allocates the buffer with malloc and leaves it to the caller. The text is
    // already copied into result, and free accepts the null of a failed call.
    std::free(name);
    return result;
}

// The domains that may be named in a log. For an unlisted one, such as the "iostream" category of
// a stream failure, safeLogDescription writes only the code.
bool isListedDomain(const QString &domain)
{
    return domain == QLatin1String("NSCocoaErrorDomain") || domain == QLatin1String("NSURLErrorDomain")
        || domain == QLatin1String("NSPOSIXErrorDomain") || domain == QLatin1String("NSOSStatusErrorDomain")
        || domain == QLatin1String("NSMachErrorDomain");
}
} // namespace

DiagnosticsInputError::DiagnosticsInputError(Case value) : platform::UserError(diagnosticsText(value)), m_case(value) {}

QString DiagnosticsInputError::safeDescription() const
{
    switch (m_case) {
    case Case::emptyArchive: return QStringLiteral("DiagnosticsInputError.emptyArchive");
    case Case::archiveTooLarge: return QStringLiteral("DiagnosticsInputError.archiveTooLarge");
    case Case::descriptionTooLong: return QStringLiteral("DiagnosticsInputError.descriptionTooLong");
    }
    return {};
}

QString errorTypeName(const std::exception &error)
{
    // typeid on a reference to a polymorphic class yields the type of the object thrown, not
    // std::exception.
    return demangledTypeName(typeid(error));
}

std::optional<std::pair<QString, long long>> errorDomainAndCode(const std::exception &error)
{
    // An error's own domain takes precedence over the ones derived below. DomainCarrying is
    // unrelated to std::exception, so this is a cross-cast that succeeds only if the object
    // inherits both.
    if (auto *carrying = dynamic_cast<const DomainCarrying *>(&error)) return std::pair(carrying->errorDomain(), carrying->errorCode());
    if (auto *file = dynamic_cast<const platform::FileError *>(&error))
        return std::pair(QStringLiteral("NSPOSIXErrorDomain"), static_cast<long long>(file->errorNumber()));
    if (auto *system = dynamic_cast<const std::system_error *>(&error)) {
        const auto &category = system->code().category();
        // On POSIX systems both categories hold errno values, so ENOENT from either becomes
        // NSPOSIXErrorDomain with code 2.
        const bool posix = category == std::generic_category() || category == std::system_category();
        return std::pair(posix ? QStringLiteral("NSPOSIXErrorDomain") : QString::fromUtf8(category.name()),
                         static_cast<long long>(system->code().value()));
    }
    return std::nullopt;
}

QString safeLogDescription(const std::exception &error)
{
    // A self-describing error decides its own log text, so a TavrinError with status 503 gives
    // "TavrinError.status(503)" and never reaches the type name below.
    if (auto *loggable = dynamic_cast<const SafeLoggable *>(&error)) return loggable->safeDescription();

    const QString typeName = errorTypeName(error);
    const auto domainAndCode = errorDomainAndCode(error);
    if (!domainAndCode) return typeName;
    const auto &[domain, code] = *domainAndCode;
    // Gives, for example, "std::system_error (NSPOSIXErrorDomain 2)". The arguments go in with one
    // arg() call, so a "%" sequence inside one of them is not replaced again.
    if (isListedDomain(domain)) return QStringLiteral("%1 (%2 %3)").arg(typeName, domain, QString::number(code));
    return QStringLiteral("%1 (code %2)").arg(typeName, QString::number(code));
}

QString safeLogDescription(const std::exception_ptr &error)
{
    // Rethrowing a null exception_ptr is undefined behaviour, so it has to be caught before the
    // try block.
    if (!error) return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        // Catching by reference keeps the dynamic type, which the casts and typeid in the other
        // overload depend on.
        return safeLogDescription(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace tavrin
