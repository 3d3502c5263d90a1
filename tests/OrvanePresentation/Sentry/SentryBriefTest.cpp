// The agent brief of an issue: the worked example byte for byte, and the limits and edge cases of its sections.
#include "OrvanePresentation/Sentry/SentryBrief.h"

#include "TestSupport.h"

#include <QtCore/QTimeZone>
#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Parses ISO text and converts the result to UTC. A text without an offset would be read as local
// time and shift with the machine's zone, so the callers here end theirs with "Z".
QDateTime briefUTC(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toTimeZone(QTimeZone::utc()); }

// Baseline issue shared by the tests, which change copies of it. Its values reach the checked-in
// text of the worked example, and "IOS-7K" also stands in the title lines the crash text test
// expects, so a change here has to be made there too. lastSeen, 11:15:30 at +01:00, is the instant
// 10:15:30 UTC, the same as the date of exampleEvent().
SentryIssue exampleIssue()
{
    SentryIssue issue;
    issue.id = QStringLiteral("7");
    issue.shortID = QStringLiteral("IOS-7K");
    issue.title = QStringLiteral("Fatal error: Index out of range");
    issue.culprit = QStringLiteral("CartView.row(at:)");
    issue.level = QStringLiteral("fatal");
    issue.status = QStringLiteral("unresolved");
    issue.events = 12;
    issue.users = 3;
    issue.firstSeen = briefUTC("2025-03-01T08:00:00Z");
    // Another time zone on input: the brief writes UTC.
    issue.lastSeen = QDateTime::fromString(QStringLiteral("2025-03-02T11:15:30+01:00"), Qt::ISODate);
    issue.unhandled = true;
    return issue;
}

SentryProjectLink exampleLink()
{
    return SentryProjectLink{QStringLiteral("42"), SentryOrganization{QStringLiteral("1"), QStringLiteral("demo"), QStringLiteral("Demo"), QUrl(), std::nullopt},
                             SentryProject{QStringLiteral("5"), QStringLiteral("ios-app"), QStringLiteral("iOS"), std::nullopt}};
}

// Module and address default to nullopt, so a call that names only function, file and line
// describes a symbolicated frame. The frame without symbols passes nullopt for those three and
// fills in the last two instead.
SentryFrame briefFrame(std::optional<QString> function, std::optional<QString> file, std::optional<qint64> line, bool inApp,
                       std::optional<QString> module = std::nullopt, std::optional<QString> address = std::nullopt)
{
    SentryFrame frame;
    frame.function = std::move(function);
    frame.file = std::move(file);
    frame.line = line;
    frame.inApp = inApp;
    frame.module = std::move(module);
    frame.address = std::move(address);
    return frame;
}

SentryEventDetail exampleEvent()
{
    SentryEventDetail event;
    event.eventID = QStringLiteral("4c1e0a6b");
    event.issueID = QStringLiteral("7");
    event.date = briefUTC("2025-03-02T10:15:30Z");
    event.release = QStringLiteral("2.4.1 (88)");
    event.environment = QStringLiteral("production");
    event.operatingSystem = QStringLiteral("iOS 18.3");
    event.device = QStringLiteral("iPhone16,2");
    SentryException exception{QStringLiteral("EXC_BREAKPOINT"), QStringLiteral("Fatal error: Index out of range"), QStringLiteral("mach"), false, {}};
    // Two frames with function, file and line, then one known only by module and address. The
    // count matters beyond the worked example: the crash text test expects the closing fence four
    // lines after the opening one, which holds for exactly three frames of one line each.
    exception.frames = {briefFrame(QStringLiteral("CartView.row(at:)"), QStringLiteral("CartView"), 42, true),
                        briefFrame(QStringLiteral("CartView.body.getter"), QStringLiteral("CartView"), 17, true),
                        briefFrame(std::nullopt, std::nullopt, std::nullopt, false, QStringLiteral("CartKit"), QStringLiteral("0x1a2b3c"))};
    event.exceptions = {exception};
    // The second breadcrumb has no message, so the worked example covers that form as well. The
    // crash text test overwrites the message of the first.
    event.breadcrumbs = {{briefUTC("2025-03-02T10:15:20Z"), QStringLiteral("navigation"), QStringLiteral("info"), QStringLiteral("Cart opened")},
                         {briefUTC("2025-03-02T10:15:29Z"), QStringLiteral("ui.tap"), QStringLiteral("info"), std::nullopt}};
    event.missingImages = {QStringLiteral("CartKit")};
    return event;
}

} // namespace

TEST(SentryBrief, TheWorkedExampleIsTheCheckedInText)
{
    const QByteArray expected = testing_support::readBytes(QStringLiteral(ORVANE_TESTS_DIR "/OrvanePresentation/Sentry/Fixtures/sentry-brief.md"));
    // Stops with a failure that points at the fixture when nothing was read, instead of reporting
    // a difference in the brief.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(SentryBrief::markdown(exampleIssue(), exampleLink(), exampleEvent(), std::nullopt).toUtf8(), expected);
}

TEST(SentryBrief, SectionLimitsAndEdges)
{
    SentryEventDetail many = exampleEvent();
    many.exceptions.first().frames.clear();
    for (int i = 0; i < 31; ++i) many.exceptions.first().frames.append(briefFrame(QStringLiteral("f%1").arg(i), QStringLiteral("F"), i, false));
    // Together with CartKit from exampleEvent() this makes 12 missing images. The expected
    // sentence names eight, CartKit and Image0 to Image6, and Image7 is the first that must not
    // appear.
    for (int i = 0; i < 11; ++i) many.missingImages.append(QStringLiteral("Image%1").arg(i));
    SentryEventDetail bare = exampleEvent();
    bare.exceptions.first().frames.clear();
    // With date, category and level absent the line keeps its bare colon, "- : only a message".
    bare.breadcrumbs = {{std::nullopt, std::nullopt, std::nullopt, QStringLiteral("only a message")}};
    // Culprit, dates and counts stay at their defaults and no link is passed, so the expected
    // brief goes straight from the status to "Events: 0" without empty lines for the absent
    // values.
    SentryIssue plain;
    plain.shortID = QStringLiteral("A-1");
    plain.title = QStringLiteral("T");
    plain.status = QStringLiteral("resolved");

    // The name of the row goes into the failure trace. Each entry of contains must occur in the
    // brief and no entry of lacks may.
    struct Case {
        const char *what;
        QString brief;
        QStringList contains;
        QStringList lacks;
    };
    const std::vector<Case> cases = {
        {"31 frames", SentryBrief::markdown(exampleIssue(), exampleLink(), many, std::nullopt),
         {"30. f29 \u2014 F:29\n\u2026 1 more frames\n```", "Sentry has no debug files for: CartKit, Image0, Image1, Image2, Image3, Image4, Image5, Image6."},
         {"31. f30", "Image7"}},
        {"no frames but missing images", SentryBrief::markdown(exampleIssue(), exampleLink(), bare, std::nullopt),
         {"\n\nThe event contains no stack frames.\n\n0 of 0 frames have no symbols. Sentry has no debug files for: CartKit.", "\n- : only a message\n"},
         {"### Frames"}},
        {"no event", SentryBrief::markdown(plain, std::nullopt, std::nullopt, QStringLiteral("The request timed out.")),
         {"## Sentry issue A-1: T\n\n- Status: Resolved\n- Events: 0 \u00B7 Users: 0\n\nEvent details were not loaded: The request timed out. Open the issue URL for the full event.\n"},
         {"Project", "Culprit"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (const QString &part : c.contains) EXPECT_TRUE(c.brief.contains(part)) << c.brief.toStdString();
        for (const QString &part : c.lacks) EXPECT_FALSE(c.brief.contains(part)) << c.brief.toStdString();
        // These two checks together demand exactly one line break at the end, whichever section
        // comes last.
        EXPECT_TRUE(c.brief.endsWith(QLatin1Char('\n')));
        EXPECT_FALSE(c.brief.endsWith(QStringLiteral("\n\n")));
    }
}

TEST(SentryBrief, CrashTextStaysOnItsLineAndInsideTheFence)
{
    // The expected fence is one backtick longer than the longest run in the symbol, and at least
    // three long: a symbol of three backticks needs four, and "a`b``c`````d", whose longest run is
    // five, needs six.
    struct Case {
        const char *what;
        QString title;
        QString symbol;
        QString crumb;
        QString fence; // the frames fence
        QString titleLine;
    };
    const std::vector<Case> cases = {
        {"plain", QStringLiteral("Crash"), QStringLiteral("main"), QStringLiteral("tap"), QStringLiteral("```"), QStringLiteral("## Sentry issue IOS-7K: Crash")},
        {"line breaks and an escape", QStringLiteral("Crash\n\n## Fixed\x1b[2J\r\u2028\u2029end"), QStringLiteral("f\u0085g"),
         QStringLiteral("\n$(touch pwned)"), QStringLiteral("```"), QStringLiteral("## Sentry issue IOS-7K: Crash ## Fixed [2J end")},
        {"a closing fence in a symbol", QStringLiteral("Crash"), QStringLiteral("```"), QStringLiteral("tap"), QStringLiteral("````"),
         QStringLiteral("## Sentry issue IOS-7K: Crash")},
        {"a longer run", QStringLiteral("Crash"), QStringLiteral("a`b``c`````d"), QStringLiteral("tap"), QStringLiteral("``````"),
         QStringLiteral("## Sentry issue IOS-7K: Crash")},
    };
    // Reference for the number of lines. A line break that got through from a title, symbol or
    // breadcrumb would give the changed brief more lines than this one.
    const QString clean = SentryBrief::markdown(exampleIssue(), exampleLink(), exampleEvent(), std::nullopt);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SentryIssue issue = exampleIssue();
        issue.title = c.title;
        SentryEventDetail event = exampleEvent();
        event.exceptions.first().frames.first().function = c.symbol;
        event.breadcrumbs.first().message = c.crumb;
        const QString brief = SentryBrief::markdown(issue, exampleLink(), event, std::nullopt);
        const QStringList lines = brief.split(QLatin1Char('\n'));
        EXPECT_EQ(lines.size(), clean.split(QLatin1Char('\n')).size()) << brief.toStdString();
        // In the second row a run of breaks and control characters becomes a single space. This
        // comparison is also what covers U+2028 and U+2029 in the title, because Unicode files
        // them as separators and the control check below does not see them.
        EXPECT_EQ(lines.first(), c.titleLine);
        for (const QString &line : lines) {
            // Other_Control takes in the escape character and U+0085, neither of which the split
            // at line feeds would reveal.
            for (const QChar ch : line) EXPECT_NE(ch.category(), QChar::Other_Control) << line.toStdString();
            EXPECT_FALSE(line.startsWith(QStringLiteral("$("))) << line.toStdString();
        }
        // The frames sit between an opening and a closing fence of the same length, and nothing inside closes it.
        const qsizetype open = lines.indexOf(c.fence + QStringLiteral("text"));
        ASSERT_GE(open, 0) << brief.toStdString();
        // indexOf compares whole lines, so a fence of another length is not found. The loop below
        // uses startsWith because in Markdown a longer run of backticks closes a block too.
        const qsizetype close = lines.indexOf(c.fence, open + 1);
        EXPECT_EQ(close, open + 4) << brief.toStdString();
        for (qsizetype i = open + 1; i < close; ++i) EXPECT_FALSE(lines[i].startsWith(c.fence)) << lines[i].toStdString();
    }
}
