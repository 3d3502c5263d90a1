// How an issue row reads and is coloured: the relative time, the counts, the status words and tones.
#include "Orvane/SentryPane/SentryIssueRow.h"

#include <QtCore/QLocale>
#include <QtCore/QTimeZone>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QStyleOptionViewItem>
#include <gtest/gtest.h>

using namespace orvane;

namespace sentry_issue_row_test {

// A fixed UTC instant, so the ages and texts built from it do not depend on the clock of the
// machine that runs the tests.
QDateTime rowNow() { return QDateTime(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc()); }

// Fields not set here keep their defaults. TheFourLines relies on that: the row reads "0 users"
// and has no last-seen time until the test gives it one.
SentryIssue rowIssue(QString status, std::optional<QString> substatus, bool unhandled = false)
{
    SentryIssue issue;
    issue.id = QStringLiteral("1");
    issue.shortID = QStringLiteral("APP-1");
    issue.title = QStringLiteral("Crash");
    issue.culprit = QStringLiteral("main()");
    issue.status = std::move(status);
    issue.substatus = std::move(substatus);
    issue.unhandled = unhandled;
    return issue;
}

TEST(SentryIssueRow, TheRelativeLastSeenTime)
{
    const QDateTime now = rowNow();
    // Each pair is an age in seconds and its text. Ages round down to whole units: 3599 s is 59
    // min, and 3 * 3600 + 59 s is still 3 hr. Days run up to 13, and weeks start at 14. A negative
    // age is a last-seen time in the future and reads "now".
    const std::vector<std::pair<qint64, const char *>> cases = {
        {0, "now"},          {59, "now"},          {-300, "now"},         {60, "1 min ago"},      {300, "5 min ago"},
        {3599, "59 min ago"}, {3600, "1 hr ago"},   {3 * 3600 + 59, "3 hr ago"}, {86399, "23 hr ago"}, {86400, "1 day ago"},
        {2 * 86400, "2 days ago"}, {13 * 86400, "13 days ago"}, {14 * 86400, "2 wk ago"}, {90 * 86400, "3 mo ago"}, {800 * 86400, "2 yr ago"},
    };
    // Subtracting the age from now gives the last-seen time, so -300 lands five minutes after it.
    // The streamed seconds tell which pair failed.
    for (const auto &[seconds, text] : cases) EXPECT_EQ(sentryRelativeTime(now.addSecs(-seconds), now), QString::fromUtf8(text)) << seconds;
}

TEST(SentryIssueRow, CountsAreUngroupedWithSingularWords)
{
    // German groups digits with a dot, so a count formatted through the default locale would read
    // "1.234" and fail the last check.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); // a grouping locale
    // The singular word goes with exactly 1; zero takes the plural, and each count picks its word
    // independently of the other.
    EXPECT_EQ(sentryIssueCounts(1, 0), QStringLiteral("1 event \u00B7 0 users"));
    EXPECT_EQ(sentryIssueCounts(0, 1), QStringLiteral("0 events \u00B7 1 user"));
    EXPECT_EQ(sentryIssueCounts(1234, 56789), QStringLiteral("1234 events \u00B7 56789 users"));
    // The default locale is process-wide, so German would otherwise carry over into later tests.
    // The EXPECT checks above do not return on failure, so this line is reached even when a count
    // is wrong.
    QLocale::setDefault(QLocale::c());
}

TEST(SentryIssueRow, StatusWordsTonesAndBadges)
{
    using Tone = SentryStatusLook::Tone;
    using Kind = OvStatusBadge::Kind;
    struct Case {
        const char *status;
        // Optional, so that an issue with no substatus is told apart from one whose substatus has
        // no special look.
        std::optional<QString> substatus;
        bool unhandled;
        const char *words;
        Tone tone;
        Kind badge;
    };
    // Words and tone are decided separately. Resolved wins over a regressed substatus in both,
    // while an ignored, escalating issue reads "Archived" yet keeps the warning tone. Matching is
    // case-sensitive: "Resolved" with a capital gets the secondary tone, although its words look
    // the same. A status outside the known ones has its words capitalised.
    const std::vector<Case> cases = {
        {"resolved", QStringLiteral("regressed"), false, "Resolved", Tone::success, Kind::success},
        {"unresolved", QStringLiteral("escalating"), false, "Escalating", Tone::warning, Kind::warning},
        {"unresolved", QStringLiteral("regressed"), true, "Regressed", Tone::warning, Kind::warning},
        {"unresolved", QStringLiteral("new"), false, "New", Tone::secondary, Kind::neutral},
        {"unresolved", std::nullopt, true, "Unresolved", Tone::secondary, Kind::neutral},
        {"ignored", QStringLiteral("archived_forever"), false, "Archived forever", Tone::secondary, Kind::neutral},
        {"ignored", QStringLiteral("escalating"), false, "Archived", Tone::warning, Kind::warning},
        {"in progress", std::nullopt, false, "In Progress", Tone::secondary, Kind::neutral},
        {"Resolved", std::nullopt, false, "Resolved", Tone::secondary, Kind::neutral},
    };
    // A look holds a tone and not a colour, so the same look has to resolve correctly against
    // whichever theme it is given.
    for (const bool dark : {false, true}) {
        const OvTheme theme{dark, false};
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.status) + " " + c.substatus.value_or(QString()).toStdString());
            const SentryStatusLook look = sentryStatusLook(rowIssue(QString::fromLatin1(c.status), c.substatus, c.unhandled));
            EXPECT_EQ(look.words, QString::fromLatin1(c.words));
            EXPECT_EQ(look.tone, c.tone);
            EXPECT_EQ(look.badge, c.badge);
            EXPECT_EQ(look.unhandled, c.unhandled);
            // Derived from the expected tone instead of listed per case: a tone other than success
            // or warning maps to the secondary colour.
            const QColor expected = c.tone == Tone::success ? theme.success() : c.tone == Tone::warning ? theme.warning() : theme.secondary();
            EXPECT_EQ(look.color(theme), expected);
        }
    }
    // Fatal and error share the fault badge. The level is matched in its exact lower-case form, so
    // "Error" falls back to neutral.
    EXPECT_EQ(sentryLevelKind(QStringLiteral("fatal")), OvStatusBadge::Kind::fault);
    EXPECT_EQ(sentryLevelKind(QStringLiteral("error")), OvStatusBadge::Kind::fault);
    EXPECT_EQ(sentryLevelKind(QStringLiteral("warning")), OvStatusBadge::Kind::warning);
    EXPECT_EQ(sentryLevelKind(QStringLiteral("Error")), OvStatusBadge::Kind::neutral);
    EXPECT_EQ(sentryCapitalized(QStringLiteral("error")), QStringLiteral("Error"));
}

TEST(SentryIssueRow, TheFourLines)
{
    // Without an error type and value the row falls back to the title and the culprit. The
    // organisation and project names are left empty, so "acme / ios" is made from the slugs.
    SentryIssueEntry entry{rowIssue(QStringLiteral("unresolved"), std::nullopt),
                           SentryProjectLink{QStringLiteral("42"), SentryOrganization{QStringLiteral("1"), QStringLiteral("acme"), {}, {}, {}},
                                             SentryProject{QStringLiteral("11"), QStringLiteral("ios"), {}, {}}}};
    entry.issue.events = 1234;
    SentryIssueRowLook look = sentryIssueRowLook(entry, false, rowNow());
    EXPECT_EQ(look.headline, QStringLiteral("Crash"));
    EXPECT_EQ(look.detail, QStringLiteral("main()"));
    EXPECT_EQ(look.project, QStringLiteral("acme / ios"));
    EXPECT_EQ(look.counts, QStringLiteral("1234 events \u00B7 0 users"));
    // An unknown last-seen time is an absent value, not an empty string, for both the text and its
    // tip.
    EXPECT_EQ(look.lastSeen, std::nullopt);
    EXPECT_EQ(look.lastSeenTip, std::nullopt);

    // Once present, the error type and value take the places of the title and culprit, which are
    // still set on the issue.
    entry.issue.errorType = QStringLiteral("EXC_BAD_ACCESS");
    entry.issue.errorValue = QStringLiteral("KERN_INVALID_ADDRESS");
    entry.issue.lastSeen = rowNow().addSecs(-300);
    look = sentryIssueRowLook(entry, true, rowNow());
    EXPECT_EQ(look.headline, QStringLiteral("EXC_BAD_ACCESS"));
    EXPECT_EQ(look.detail, QStringLiteral("KERN_INVALID_ADDRESS"));
    EXPECT_EQ(look.lastSeen, QStringLiteral("5 min ago"));
    // Fatal, because the next line dereferences the optional.
    ASSERT_TRUE(look.lastSeenTip);
    EXPECT_TRUE(look.lastSeenTip->startsWith(QStringLiteral("Last seen "))) << look.lastSeenTip->toStdString();
    EXPECT_TRUE(look.changing);
}

// The row as the list's delegate paints it, on the list's background.
QImage paintedRow(const SentryIssueRowLook &look, const OvTheme &theme)
{
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), QVariant::fromValue(look), SentryIssueRowDelegate::lookRole);
    model.setData(model.index(0, 0), false, SentryIssueRowDelegate::selectedRole);
    SentryIssueRowDelegate delegate;
    QStyleOptionViewItem option;
    // The size hint is asked with the width already set, and its height then replaces the
    // provisional 100, so the image is exactly one row high.
    option.rect = QRect(0, 0, 420, 100);
    option.rect.setHeight(delegate.sizeHint(option, model.index(0, 0)).height());
    QImage image(option.rect.size(), QImage::Format_ARGB32);
    image.fill(theme.navigation());
    QPainter painter(&image);
    delegate.paint(&painter, option, model.index(0, 0));
    return image;
}

// Pixels drawn in (nearly) this colour: the inside of glyph strokes.
int pixelsIn(const QImage &image, const QColor &colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are summed: 20 + 20 + 20 counts, 61 does not.
            // Antialiased edge pixels blend into the background and mostly drop out, which is why
            // callers ask for more than 3 pixels and not for an exact number.
            count += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) <= 60 ? 1 : 0;
        }
    return count;
}

TEST(SentryIssueRow, ThePaintedStatusTakesItsColours)
{
    const OvTheme theme = OvTheme::current();
    SentryIssueEntry entry{rowIssue(QStringLiteral("resolved"), QStringLiteral("regressed"), true),
                           SentryProjectLink{QStringLiteral("42"), SentryOrganization{QStringLiteral("1"), QStringLiteral("acme"), {}, {}, {}},
                                             SentryProject{QStringLiteral("11"), QStringLiteral("ios"), {}, {}}}};
    const QImage unhandledResolved = paintedRow(sentryIssueRowLook(entry, false, rowNow()), theme);
    EXPECT_GT(pixelsIn(unhandledResolved, theme.fault()), 3) << "\"Unhandled\" in the fault colour";
    EXPECT_GT(pixelsIn(unhandledResolved, theme.success()), 3) << "resolved wins over regressed";
    // Zero warning pixels shows that the regressed substatus left no trace beside the resolved
    // status.
    EXPECT_EQ(pixelsIn(unhandledResolved, theme.warning()), 0);

    entry.issue = rowIssue(QStringLiteral("unresolved"), QStringLiteral("escalating"));
    const QImage escalating = paintedRow(sentryIssueRowLook(entry, false, rowNow()), theme);
    EXPECT_GT(pixelsIn(escalating, theme.warning()), 3);
    EXPECT_EQ(pixelsIn(escalating, theme.fault()), 0) << "a handled issue has no fault word";
    EXPECT_EQ(pixelsIn(escalating, theme.success()), 0);

    // While its change runs, the status words give way to the progress mark.
    entry.issue = rowIssue(QStringLiteral("resolved"), std::nullopt, true);
    // The issue is again resolved and unhandled, which painted both colours above, so their
    // absence here comes from the changing flag.
    const QImage changing = paintedRow(sentryIssueRowLook(entry, true, rowNow()), theme);
    EXPECT_EQ(pixelsIn(changing, theme.fault()), 0);
    EXPECT_EQ(pixelsIn(changing, theme.success()), 0);
}

TEST(SentryIssueRow, OnlyHttpsAddressesAreLinks)
{
    EXPECT_TRUE(sentryOpensAsLink(QUrl(QStringLiteral("https://acme.sentry.io/issues/1/"))));
    // One address per reason to refuse: plain http, two other schemes, https without a host, and
    // an empty address.
    for (const char *text : {"http://acme.sentry.io/issues/1/", "javascript:alert(1)", "file:///etc/passwd", "https:///nohost", ""})
        EXPECT_FALSE(sentryOpensAsLink(QUrl(QString::fromLatin1(text)))) << text;
    EXPECT_FALSE(sentryOpensAsLink(std::nullopt));
}

} // namespace sentry_issue_row_test
