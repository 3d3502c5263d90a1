/*
 * Checks the two texts an error can give: one for the user and one that may go into a log. The
 * tables cover the service's own errors first, then safeLogDescription on arbitrary exceptions.
 * That function prefers an error's own log-safe text, then the type name with a domain and code,
 * then the type name alone. The helper classes carry revealing words in what(), so a description
 * that borrowed from it would be caught.
 */
#include "QtPrinters.h"
#include "TavrinCore/TavrinError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

using namespace tavrin;

namespace errortest {

// A bridged platform error of a given domain.
class BridgedError : public std::exception, public DomainCarrying {
public:
    // Domain and code are free to choose, so one class serves both the domains that may be named
    // in a log and those that may not.
    BridgedError(QString domain, long long code) : m_domain(std::move(domain)), m_code(code) {}
    QString errorDomain() const override { return m_domain; }
    long long errorCode() const override { return m_code; }
    const char *what() const noexcept override { return "user text with an address someone@example.com"; }

private:
    QString m_domain;
    long long m_code;
};

// Both log-safe and bridged: the log-safe description wins.
class SafeBridgedError : public BridgedError, public SafeLoggable {
public:
    // The domain is one that would be printed for a plain BridgedError, so the expected
    // "SafeBridgedError.lost" can only appear if the log-safe text is asked for first.
    SafeBridgedError() : BridgedError("NSURLErrorDomain", -1005) {}
    QString safeDescription() const override { return "SafeBridgedError.lost"; }
};

// Has neither a domain nor a log-safe text, which leaves the type name as the only thing to print.
class PlainError : public std::exception {
public:
    const char *what() const noexcept override { return "secret token abc"; }
};

} // namespace errortest

namespace {

TEST(TavrinErrorTest, UserAndLogSafeTexts)
{
    const QString generic = "The service could not complete the request (HTTP %1).";
    const QString offline = "The service cannot be reached. You can continue offline.";
    struct Case {
        const char *name;
        TavrinError error;
        QString userText;
        QString safeText;
    };
    // Only 401, 403, 413, 429 and 503 have a text of their own; other codes, even 200 and -1, get
    // the general one with the number filled in. For transport errors, just the exact reason
    // "upload timed out" changes the user's text, and a capital U already falls back to the
    // offline text. The log-safe text names the transport kind but leaves the reason out.
    const std::vector<Case> cases = {
        {"401", TavrinError::status(401), "Your sign-in expired. Sign in with Apple again.", "TavrinError.status(401)"},
        {"403", TavrinError::status(403), "This is not available for this version of the app.", "TavrinError.status(403)"},
        {"413", TavrinError::status(413), "The log archive is too large to send. Choose a shorter timeframe and try again.",
         "TavrinError.status(413)"},
        {"429", TavrinError::status(429), "Too many requests. Wait a little and try again.", "TavrinError.status(429)"},
        {"503", TavrinError::status(503), "The service is not available right now. Try again later.", "TavrinError.status(503)"},
        {"200", TavrinError::status(200), generic.arg("200"), "TavrinError.status(200)"},
        {"404", TavrinError::status(404), generic.arg("404"), "TavrinError.status(404)"},
        {"500", TavrinError::status(500), "The service could not complete the request (HTTP 500).", "TavrinError.status(500)"},
        {"502", TavrinError::status(502), generic.arg("502"), "TavrinError.status(502)"},
        {"negative", TavrinError::status(-1), generic.arg("-1"), "TavrinError.status(-1)"},
        {"large", TavrinError::status(12345), generic.arg("12345"), "TavrinError.status(12345)"},
        {"upload timed out", TavrinError::transport("upload timed out"),
         "The log archive took too long to send. Try again on a faster connection, or choose a shorter timeframe.", "TavrinError.transport"},
        {"offline", TavrinError::transport("offline"), offline, "TavrinError.transport"},
        {"unavailable", TavrinError::transport("unavailable"), offline, "TavrinError.transport"},
        {"empty reason", TavrinError::transport(""), offline, "TavrinError.transport"},
        {"capital U", TavrinError::transport("Upload timed out"), offline, "TavrinError.transport"},
        {"invalid response", TavrinError::invalidResponse(), "The service gave an answer this version does not understand.",
         "TavrinError.invalidResponse"},
        {"answer too large", TavrinError::answerTooLarge(), "The service's answer was too large to read. Try again later.",
         "TavrinError.invalidResponse(too large)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.error.userText(), c.userText);
        // what() has to return the user's text in UTF-8, so code that knows only std::exception
        // shows the same words.
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.userText);
        EXPECT_EQ(c.error.safeDescription(), c.safeText);
        EXPECT_EQ(safeLogDescription(c.error), c.safeText);
        // Through an exception pointer the static type is gone, so the description must be found
        // from the type that was stored. Both ways have to agree.
        EXPECT_EQ(safeLogDescription(std::make_exception_ptr(c.error)), c.safeText);
    }
}

TEST(TavrinErrorTest, Equality)
{
    EXPECT_EQ(TavrinError::status(500), TavrinError::status(500));
    EXPECT_FALSE(TavrinError::status(500) == TavrinError::status(501));
    EXPECT_EQ(TavrinError::transport("offline"), TavrinError::transport("offline"));
    // The reason counts for equality, although both of these errors give the same user text and
    // the same log-safe text.
    EXPECT_FALSE(TavrinError::transport("offline") == TavrinError::transport("unavailable"));
    EXPECT_EQ(TavrinError::invalidResponse(), TavrinError::invalidResponse());
    EXPECT_EQ(TavrinError::answerTooLarge(), TavrinError::answerTooLarge());
    // An oversized answer is of the kind invalidResponse but is still a different error, so
    // comparing kinds alone cannot tell the two apart.
    EXPECT_FALSE(TavrinError::answerTooLarge() == TavrinError::invalidResponse());
    EXPECT_EQ(TavrinError::answerTooLarge().kind(), TavrinError::Kind::invalidResponse);
    // An empty reason or a zero code must not make errors of different kinds equal.
    EXPECT_FALSE(TavrinError::invalidResponse() == TavrinError::transport(""));
    EXPECT_FALSE(TavrinError::status(0) == TavrinError::transport(""));
}

TEST(DiagnosticsInputErrorTest, UserAndLogSafeTexts)
{
    struct Case {
        DiagnosticsInputError::Case value;
        QString userText;
        QString safeText;
    };
    // The text for an archive that is too large is the same as for HTTP status 413, so the user
    // reads one message whether the size is refused before or after sending; a change to one
    // belongs in both.
    const std::vector<Case> cases = {
        {DiagnosticsInputError::Case::emptyArchive, "The log archive is empty or could not be read. Try again.",
         "DiagnosticsInputError.emptyArchive"},
        {DiagnosticsInputError::Case::archiveTooLarge, "The log archive is too large to send. Choose a shorter timeframe and try again.",
         "DiagnosticsInputError.archiveTooLarge"},
        {DiagnosticsInputError::Case::descriptionTooLong, "The description is too long. Shorten it and try again.",
         "DiagnosticsInputError.descriptionTooLong"},
    };
    for (const Case &c : cases) {
        // The rows have no name, and the log-safe text is unique among them, so it labels a
        // failure.
        SCOPED_TRACE(c.safeText.toStdString());
        const DiagnosticsInputError error(c.value);
        EXPECT_EQ(error.userText(), c.userText);
        EXPECT_EQ(error.safeDescription(), c.safeText);
        EXPECT_EQ(safeLogDescription(error), c.safeText);
        EXPECT_EQ(error, DiagnosticsInputError(c.value));
    }
    EXPECT_FALSE(DiagnosticsInputError(DiagnosticsInputError::Case::emptyArchive) == DiagnosticsInputError(DiagnosticsInputError::Case::archiveTooLarge));
}

TEST(SafeLogDescriptionTest, AnyError)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        QString expected;
    };
    // The domain is printed only if it is one of the known ones, matched with letter case;
    // otherwise just the code appears, as in "(code 7)". System and file errors get the POSIX
    // domain with their errno value: ENOENT gives 2 and EACCES gives 13. The expected texts hold
    // qualified type names, so moving a helper class to another namespace changes them. A thrown
    // value that is no std::exception and a null pointer share one answer.
    const std::vector<Case> cases = {
        {"listed domain", std::make_exception_ptr(errortest::BridgedError("NSURLErrorDomain", -1005)),
         "errortest::BridgedError (NSURLErrorDomain -1005)"},
        {"cocoa domain", std::make_exception_ptr(errortest::BridgedError("NSCocoaErrorDomain", 260)),
         "errortest::BridgedError (NSCocoaErrorDomain 260)"},
        {"OSStatus domain", std::make_exception_ptr(errortest::BridgedError("NSOSStatusErrorDomain", -25300)),
         "errortest::BridgedError (NSOSStatusErrorDomain -25300)"},
        {"Mach domain", std::make_exception_ptr(errortest::BridgedError("NSMachErrorDomain", 4)),
         "errortest::BridgedError (NSMachErrorDomain 4)"},
        {"unlisted domain", std::make_exception_ptr(errortest::BridgedError("com.example.private", 7)), "errortest::BridgedError (code 7)"},
        {"domain in other case", std::make_exception_ptr(errortest::BridgedError("nsurlerrordomain", -1)), "errortest::BridgedError (code -1)"},
        {"safe and bridged", std::make_exception_ptr(errortest::SafeBridgedError()), "SafeBridgedError.lost"},
        {"plain error", std::make_exception_ptr(errortest::PlainError()), "errortest::PlainError"},
        {"standard error", std::make_exception_ptr(std::runtime_error("a path /Users/someone")), "std::runtime_error"},
        {"POSIX system error", std::make_exception_ptr(std::system_error(ENOENT, std::generic_category(), "/secret/path")),
         "std::system_error (NSPOSIXErrorDomain 2)"},
        {"file error", std::make_exception_ptr(platform::FileError("Cannot open /home/someone/file", EACCES)),
         "platform::FileError (NSPOSIXErrorDomain 13)"},
        {"not an exception", std::make_exception_ptr(42), "unknown error"},
        {"no error", std::exception_ptr(), "unknown error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString description = safeLogDescription(c.error);
        EXPECT_EQ(description, c.expected);
        // These words are planted in the messages, the path and the file name above. The checks
        // hold apart from the expected texts, so a row edited to accept such a word would still
        // fail.
        EXPECT_FALSE(description.contains("someone"));
        EXPECT_FALSE(description.contains("secret"));
    }
}

} // namespace
