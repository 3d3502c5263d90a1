#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"

#include "Platform/Characters.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinError.h"

#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>

namespace orvane::DiagnosticLogDetails {

namespace {

// The first non-empty line; a carriage return and line feed pair is one character and no break.
QString firstLine(const QString &text)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool atBreak = i == text.size() || (text.at(i) == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r')));
        if (!atBreak) continue;
        if (i > start) return text.mid(start, i - start);
        start = i + 1;
    }
    return {};
}

QString summary(const std::exception &error, const QString &description)
{
    QString line = redactingURLCredentials(platform::leadingCharacters(firstLine(description), 300));
    const auto [domain, code] = domainAndCode(error);
    return line + QStringLiteral(" (") + domain + QLatin1Char(' ') + QString::number(code) + QLatin1Char(')');
}

} // namespace

QString seconds(double value)
{
    return QString::number(value, 'f', 3) + QStringLiteral(" s");
}

QString byteCount(std::int64_t bytes)
{
    return QLocale::c().formattedDataSize(bytes, 0, QLocale::DataSizeTraditionalFormat);
}

QString errorSummary(const std::exception &error)
{
    if (auto *user = dynamic_cast<const platform::UserError *>(&error)) return summary(error, user->userText());
    return summary(error, QString::fromUtf8(error.what()));
}

QString errorSummary(const std::exception_ptr &error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorSummary(e);
    } catch (...) {
    }
    return QStringLiteral("Unknown error (unknown 1)");
}

std::pair<QString, long long> domainAndCode(const std::exception &error)
{
    return tavrin::errorDomainAndCode(error).value_or(std::pair(tavrin::errorTypeName(error), 1LL));
}

std::pair<QString, long long> domainAndCode(const std::exception_ptr &error)
{
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return domainAndCode(e);
    } catch (...) {
    }
    return {QStringLiteral("unknown"), 1};
}

QString redactingURLCredentials(const QString &text)
{
    // Up to the last "@" of the authority: a password may itself hold "@".
    static const QRegularExpression credentials(QStringLiteral("([A-Za-z][A-Za-z0-9+.-]*://)[^/?#\\s]*@"));
    QString result = text;
    return result.replace(credentials, QStringLiteral("\\1"));
}

} // namespace orvane::DiagnosticLogDetails

namespace orvane {

QString hexEncodedString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

} // namespace orvane
