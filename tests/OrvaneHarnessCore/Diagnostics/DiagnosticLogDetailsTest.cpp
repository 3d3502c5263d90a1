#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"

#include "Platform/HarnessError.h"
#include "Platform/UserError.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <QtCore/QLocale>

#include <clocale>
#include <cstdint>
#include <limits>
#include <stdexcept>

namespace details = orvane::DiagnosticLogDetails;

TEST(DiagnosticLogDetails, SecondsHaveThreeDecimals)
{
    EXPECT_EQ(details::seconds(0), QStringLiteral("0.000 s"));
    EXPECT_EQ(details::seconds(12), QStringLiteral("12.000 s"));
    EXPECT_EQ(details::seconds(0.5), QStringLiteral("0.500 s"));
    EXPECT_EQ(details::seconds(2.25), QStringLiteral("2.250 s"));
    EXPECT_EQ(details::seconds(-1.5), QStringLiteral("-1.500 s"));
}

TEST(DiagnosticLogDetails, ByteCountsClampToSigned64Bits)
{
    EXPECT_EQ(details::byteCount(std::numeric_limits<std::uint64_t>::max()), details::byteCount(std::numeric_limits<std::int64_t>::max()));
    EXPECT_EQ(details::byteCount(2048u), details::byteCount(std::int64_t(2048)));
    EXPECT_EQ(details::byteCount(2048), QStringLiteral("2 kB"));
    EXPECT_EQ(details::byteCount(2'097'152), QStringLiteral("2 MB"));
}

TEST(DiagnosticLogDetails, ErrorSummaryKeepsTheFirstLineBoundedAndClean)
{
    struct Case {
        QString description;
        QString line;
    };
    const QString long400(400, QLatin1Char('a'));
    const Case cases[] = {
        {QStringLiteral("First line\nSecond line"), QStringLiteral("First line")},
        {QStringLiteral("\n\nAfter breaks\nmore"), QStringLiteral("After breaks")},
        {QStringLiteral("One\r\nline"), QStringLiteral("One\r\nline")},
        {long400, QString(300, QLatin1Char('a'))},
        {QStringLiteral(""), QString()},
        {QStringLiteral("\n\n"), QString()},
        {QStringLiteral("Failed https://user:secret@example.com/path and HTTP://me@host/x"),
         QStringLiteral("Failed https://example.com/path and HTTP://host/x")},
        {QStringLiteral("Write to mailto:someone@example.com"), QStringLiteral("Write to mailto:someone@example.com")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(details::errorSummary(platform::HarnessError(c.description)), c.line + QStringLiteral(" (platform::HarnessError 1)"))
            << c.description.toStdString();
    }
}

TEST(DiagnosticLogDetails, ErrorSummaryNamesDomainAndCode)
{
    EXPECT_EQ(details::errorSummary(platform::FileError(QStringLiteral("Could not read “x”: No such file or directory."), 2)),
              QStringLiteral("Could not read “x”: No such file or directory. (NSPOSIXErrorDomain 2)"));
    EXPECT_EQ(details::errorSummary(std::make_exception_ptr(std::runtime_error("plain failure"))),
              QStringLiteral("plain failure (std::runtime_error 1)"));
}

TEST(DiagnosticLogDetails, RedactsEveryAddressWithCredentials)
{
    struct Case {
        QString text;
        QString redacted;
    };
    const Case cases[] = {
        {QStringLiteral("a ssh://git:pw@host/x b ftp://u@h"), QStringLiteral("a ssh://host/x b ftp://h")},
        {QStringLiteral("no addresses here"), QStringLiteral("no addresses here")},
        // A password holding "@" goes whole, not only up to its first "@".
        {QStringLiteral("could not read https://bot:s3cr@t@git.example.com/kit.git"),
         QStringLiteral("could not read https://git.example.com/kit.git")},
        // An "@" after the authority (path, query, fragment) is not a credential.
        {QStringLiteral("https://host/a@b https://host?x=a@b https://host#a@b"),
         QStringLiteral("https://host/a@b https://host?x=a@b https://host#a@b")},
    };
    for (const Case &c : cases) EXPECT_EQ(details::redactingURLCredentials(c.text), c.redacted) << c.text.toStdString();
}

TEST(DiagnosticLogDetails, SecondsIgnoreACommaDecimalLocale)
{
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const std::string cLocale = std::setlocale(LC_NUMERIC, nullptr);
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); // where installed; Qt's default locale is set either way
    const QString text = details::seconds(0.5);
    std::setlocale(LC_NUMERIC, cLocale.c_str());
    QLocale::setDefault(previous);
    EXPECT_EQ(text, QStringLiteral("0.500 s"));
}

TEST(DiagnosticLogDetails, DomainAndCodeOfEveryKindOfError)
{
    EXPECT_EQ(details::domainAndCode(platform::FileError(QStringLiteral("x"), 13)), std::pair(QStringLiteral("NSPOSIXErrorDomain"), 13LL));
    EXPECT_EQ(details::domainAndCode(platform::HarnessError(QStringLiteral("x"))), std::pair(QStringLiteral("platform::HarnessError"), 1LL));
    EXPECT_EQ(details::domainAndCode(std::make_exception_ptr(42)), std::pair(QStringLiteral("unknown"), 1LL));
}

TEST(DiagnosticLogDetails, HexEncodingIsLowerCaseWithoutSeparators)
{
    EXPECT_EQ(orvane::hexEncodedString(QByteArray("\x00\x0f\xab", 3)), QStringLiteral("000fab"));
    EXPECT_EQ(orvane::hexEncodedString(QByteArray()), QString());
}
