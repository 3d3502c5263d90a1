// The Crashes pane's issue list over the real Sentry model and the stand-in: messages, rows, the status
// filter, selection, the row menu and "Load More".
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "SentryPaneIssuesFixture.h"

#include <QtGui/QClipboard>
#include <QtWidgets/QLabel>

using namespace sentry_pane_issues;

namespace sentry_issue_list_test {

class SentryIssueListTest : public IssuesPaneTest {
protected:
    // No value means the label is hidden, which is different from a visible label with empty text.
    // Visibility is taken relative to the list, so the window's own state plays no part.
    std::optional<QString> shownMessage() const
    {
        if (!list().messageLabel()->isVisibleTo(&list())) return std::nullopt;
        return list().messageLabel()->text();
    }
};

// Where the widget draws anything other than its background (its top left pixel), in its own coordinates.
QRect inkedRect(QWidget *widget)
{
    // The top left pixel has to be free of drawing, since it defines the background. The grabbed
    // image is in device pixels, so the result is divided by the pixel ratio: at ratio 2, ink
    // starting at pixel 40 is reported at 20. If nothing is drawn the rectangle stays empty with
    // its left edge at 0, which fails the inset checks below.
    const QImage image = widget->grab().toImage();
    const QRgb background = image.pixel(0, 0);
    QRect inked;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != background) inked |= QRect(x, y, 1, 1);
    return QRect(inked.topLeft() / image.devicePixelRatio(), inked.size() / image.devicePixelRatio());
}

// Two request groups (two accounts), both asked, the first `failed` of them without an answer.
SentryIssueFeed failedFeed(int failed)
{
    // The second link names another account, so the feed makes a source for each of the two. With
    // failed at 1 the first source has a failure and the second was asked without one; with 2 both
    // have failed.
    SentryIssueFeed feed({acmeLink("11", "gamma-10"), acmeLink("13", "alpha", QStringLiteral("43"))});
    for (int i = 0; i < feed.sources.size(); ++i) {
        feed.sources[i].started = true;
        if (i < failed) feed.sources[i].failure = QStringLiteral("Sentry answered 500.");
    }
    return feed;
}

TEST_F(SentryIssueListTest, TheMessageLineFollowsTheState)
{
    linked();
    showPane();
    // Copied before the cases run, because the first edit already empties the issues and the last
    // case needs a real row.
    const SentryIssueEntry row = shown().issues.first();
    struct Case {
        const char *what;
        QList<SentryIssueEntry> issues;
        bool loading;
        int failed; // groups of two
        bool checked;
        SentryStatusFilter status;
        SentryPeriod period;
        std::optional<QString> message;
    };
    using S = SentryStatusFilter;
    using P = SentryPeriod;
    // The cases also fix which state wins. Loading hides the failure text even with one group
    // failed, and existing rows hide it even with both failed. A list that was never checked reads
    // as loading although no load is running. The periods read as 24 hours, 14 days and 90 days,
    // and the "all" status leaves out the adjective.
    const std::vector<Case> cases = {
        {"loading", {}, true, 1, false, S::unresolved, P::day, std::nullopt},
        {"one of two failed", {}, false, 1, true, S::unresolved, P::day, QStringLiteral("Some projects could not be checked. Refresh to retry.")},
        {"both failed", {}, false, 2, true, S::unresolved, P::day, QStringLiteral("No project could be checked. Refresh to retry.")},
        {"never checked", {}, false, 0, false, S::unresolved, P::day, QStringLiteral("Loading issues\u2026")},
        {"unresolved, day", {}, false, 0, true, S::unresolved, P::day, QStringLiteral("No unresolved issues in the last 24 hours.")},
        {"archived, two weeks", {}, false, 0, true, S::archived, P::twoWeeks, QStringLiteral("No archived issues in the last 14 days.")},
        {"resolved, quarter", {}, false, 0, true, S::resolved, P::quarter, QStringLiteral("No resolved issues in the last 90 days.")},
        {"all, two weeks", {}, false, 0, true, S::all, P::twoWeeks, QStringLiteral("No issues in the last 14 days.")},
        {"failed with rows", {row}, false, 2, true, S::unresolved, P::day, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        edit([&](SentryProjectState &s) {
            s.issues = c.issues;
            s.loading = c.loading;
            // Without failures an empty feed is set, so that a failed group from the previous case
            // cannot leak into this one.
            s.feed = c.failed > 0 ? failedFeed(c.failed) : SentryIssueFeed();
            // The cases vary whether a check has happened at all; the time itself is just the
            // present.
            s.checked = c.checked ? std::optional(QDateTime::currentDateTimeUtc()) : std::nullopt;
            s.filter.status = c.status;
            s.filter.period = c.period;
        });
        EXPECT_EQ(shownMessage(), c.message);
        if (c.message) {
            // No band around the filter: the height the empty list leaves goes below the message.
            QCoreApplication::processEvents();
            const QWidget *filterBox = list().statusFilter()->parentWidget();
            EXPECT_EQ(filterBox->height(), filterBox->sizeHint().height());
            EXPECT_EQ(filterBox->y(), 0);
            // QRect::bottom() is the last row inside the rectangle, so the next free one is
            // bottom() + 1. A filter box at y 0 with height 40 has its bottom at 39, and the
            // message has to start at 40.
            EXPECT_EQ(list().messageLabel()->y(), filterBox->geometry().bottom() + 1);
            // Its text inset 20 from the list's edge and from the filter above it.
            const QRect inked = inkedRect(list().messageLabel());
            EXPECT_GE(inked.left(), 20) << inked.left();
            EXPECT_GE(inked.top(), 20) << inked.top();
        }
        EXPECT_EQ(list().rows()->rowCount(), c.issues.size());
        EXPECT_EQ(list().statusFilter()->selection(), SentryVocabulary::rawValue(c.status));
    }
}

TEST_F(SentryIssueListTest, RowsSelectOnAClickAndTheStatusFilterAsksTheModel)
{
    AppSentry &sentry = linked();
    showPane();
    ASSERT_EQ(list().rows()->rowCount(), 2);
    EXPECT_EQ(list().row(QStringLiteral("crashes-issue-GAMMA-1")).row(), 0);
    EXPECT_EQ(list().row(QStringLiteral("crashes-issue-ALPHA-1")).row(), 1);
    EXPECT_FALSE(list().loadMoreButton()->isVisibleTo(&list())) << "the feed has nothing more";
    // The column is never narrower than 260 nor than its four status segments with their inset.
    const int filterWidth = list().statusFilter()->minimumSizeHint().width() + 16;
    // The expected width is computed from the control, since segment widths depend on the font.
    // The 16 is the inset around the filter; whichever of 260 and that sum is larger applies.
    EXPECT_EQ(list().minimumWidth(), std::max(260, filterWidth)) << filterWidth;

    clickRow(QStringLiteral("crashes-issue-ALPHA-1"));
    EXPECT_EQ(shown().selection, alphaRow);
    bench.settle();
    ASSERT_NE(pane->issueDetail(), nullptr);
    EXPECT_EQ(pane->issueDetail()->entry().id(), alphaRow);
    // The highlight comes from a role of the row model, so checking both rows shows that the click
    // marked one and left the other unmarked.
    EXPECT_TRUE(list().rows()->index(1).data(SentryIssueRowDelegate::selectedRole).toBool());
    EXPECT_FALSE(list().rows()->index(0).data(SentryIssueRowDelegate::selectedRole).toBool());

    // The keyboard activates the current row too.
    list().view()->setFocus();
    // Making the row current is just the preparation. The Return key has to move the selection
    // from ALPHA-1 back to GAMMA-1.
    list().view()->setCurrentIndex(list().rows()->index(0));
    QTest::keyClick(list().view(), Qt::Key_Return);
    EXPECT_EQ(shown().selection, gammaRow);
    bench.settle();

    // Showing the pane has already asked for issues, so the checks count from here: one more
    // request after the new status, and still one more after the same segment is clicked again.
    const int before = bench.requests("GET", "/api/0/organizations/acme/issues/");
    OvSegmentButton *resolved = list().statusFilter()->segments().at(2);
    // The segment is picked by position, so its ID is checked first. If the order changed, the
    // test would stop here and not click another status.
    ASSERT_EQ(resolved->choice().id, QStringLiteral("resolved"));
    QTest::mouseClick(resolved, Qt::LeftButton, {}, resolved->rect().center());
    // Read before settling: the model takes the new status at once, while the list request is
    // still to be answered. The period has to stay as it was.
    EXPECT_EQ(shown().filter.status, SentryStatusFilter::resolved);
    EXPECT_EQ(shown().filter.period, SentryPeriod::twoWeeks);
    bench.settle();
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/acme/issues/"), before + 1);
    EXPECT_EQ(list().statusFilter()->selection(), QStringLiteral("resolved"));
    // The chosen segment again: the model changes nothing and loads nothing.
    QTest::mouseClick(resolved, Qt::LeftButton, {}, resolved->rect().center());
    bench.settle();
    EXPECT_EQ(bench.requests("GET", "/api/0/organizations/acme/issues/"), before + 1);
    EXPECT_EQ(sentry.state(project()).filter.status, SentryStatusFilter::resolved);
}

TEST_F(SentryIssueListTest, TheRowMenuOffersOnlyHttpsAddresses)
{
    linked();
    showPane();
    // A known text goes onto the clipboard first, so the later comparison proves that the menu
    // item wrote the link and that it was not left there earlier.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    rightClickRow(QStringLiteral("crashes-issue-GAMMA-1"), [&](QMenu *menu) {
        // A failed assertion leaves just this lambda, not the test. It still keeps a null menu
        // from being used in the lines after it.
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(bandMenuRows(*menu), (QStringList{QStringLiteral("Open in Sentry"), QStringLiteral("Copy Issue Link")}));
        chooseItem(*menu, QStringLiteral("Copy Issue Link"));
    });
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://acme.sentry.localhost/issues/101/"));
    rightClickRow(QStringLiteral("crashes-issue-GAMMA-1"), [&](QMenu *menu) {
        ASSERT_NE(menu, nullptr);
        chooseItem(*menu, QStringLiteral("Open in Sentry"));
    });
    // The bench records the addresses to open. The list holds exactly one, so copying the link
    // before did not open anything.
    EXPECT_EQ(*bench.opened, QList<QUrl>{QUrl(QStringLiteral("https://acme.sentry.localhost/issues/101/"))});

    // An http address is no link: the menu has nothing to offer, so none opens.
    rightClickRow(QStringLiteral("crashes-issue-ALPHA-1"), [&](QMenu *menu) { EXPECT_EQ(menu, nullptr); });
    // Asked directly, the list still returns a menu object, only without actions. It is created
    // without a parent, so the pointer here owns and deletes it.
    std::unique_ptr<QMenu> menu(list().contextMenu(list().row(QStringLiteral("crashes-issue-ALPHA-1")), nullptr));
    EXPECT_TRUE(menu->actions().isEmpty());
    EXPECT_EQ(bench.opened->size(), 1);
}

TEST_F(SentryIssueListTest, LoadMoreReadsLoadingAndIsDisabledOnlyWhileMoreLoad)
{
    AppSentry &sentry = linked();
    showPane();
    // A copy of the first page, whose size is compared later while the next page is loading.
    const QList<SentryIssueEntry> firstPage = shown().issues;
    // Another page of the same project waits at the stand-in.
    edit([](SentryProjectState &s) { s.feed = SentryIssueFeed({acmeLink("11", "gamma-10")}); });
    // The same button is read through all the edits below, so its text and enabled state are
    // expected to change in place.
    OvButton *more = list().loadMoreButton();
    ASSERT_TRUE(more->isVisibleTo(&list()));
    EXPECT_EQ(more->text(), QStringLiteral("Load More"));
    EXPECT_TRUE(more->isEnabled());

    // This is the flag of an ordinary load of the list. It is separate from loadingMore, which the
    // click below sets and which changes the button.
    edit([](SentryProjectState &s) { s.loading = true; });
    EXPECT_TRUE(more->isEnabled()) << "only a further page disables it";
    EXPECT_EQ(more->text(), QStringLiteral("Load More"));
    edit([](SentryProjectState &s) { s.loading = false; });

    // The hold is set up before the click, so the next page stays unanswered and the button can be
    // examined in its loading state. Releasing it and settling then lets the page arrive.
    bench.hold->path = QStringLiteral("/issues/");
    bench.hold->late = true;
    QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    EXPECT_TRUE(sentry.state(project()).loadingMore);
    EXPECT_EQ(more->text(), QStringLiteral("Loading\u2026"));
    EXPECT_FALSE(more->isEnabled());
    EXPECT_EQ(list().rows()->rowCount(), firstPage.size()) << "the rows shown stay";
    bench.hold->released = true;
    bench.settle();
    EXPECT_FALSE(sentry.state(project()).loadingMore);
    EXPECT_FALSE(more->isVisibleTo(&list())) << "the feed is used up";
}

TEST_F(SentryIssueListTest, TheSelectedRowIsHighlightedAtItsOpacityInEitherPalette)
{
    linked();
    showPane();
    clickRow(QStringLiteral("crashes-issue-GAMMA-1"));
    bench.settle();
    struct Case {
        const char *what;
        Appearance::Values values;
        double opacity;
    };
    // The opacity follows the dark flag alone: 0.08 in light and 0.13 in dark, with or without
    // more contrast. The contrast still matters for the theme's colours, which is why all four
    // combinations run.
    const std::vector<Case> cases = {
        {"light", {false, false, true}, 0.08},
        {"light, more contrast", {false, true, true}, 0.08},
        {"dark", {true, false, true}, 0.13},
        {"dark, more contrast", {true, true, true}, 0.13},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The events are processed after the switch so that the pane has taken on the new palette
        // before its picture is grabbed.
        m_appearance.appearance().set(c.values);
        QCoreApplication::processEvents();
        const OvTheme theme{c.values.dark, c.values.increasedContrast};
        EXPECT_EQ(sentryRowHighlight(true, theme), withOpacity(theme.accent(), c.opacity));
        const QImage image = list().view()->viewport()->grab().toImage();
        const QRect selected = rowRect(QStringLiteral("crashes-issue-GAMMA-1"));
        const QRect other = rowRect(QStringLiteral("crashes-issue-ALPHA-1"));
        // In the row's inset, where no text is drawn.
        const QColor lit = image.pixelColor(selected.left() + 4, selected.center().y());
        // The unselected row is sampled at the same distance from its left edge, so the two pixels
        // differ by the highlight alone.
        const QColor plain = image.pixelColor(other.left() + 4, other.center().y());
        const QColor expected = blend(theme.navigation(), theme.accent(), c.opacity);
        // Painting a translucent colour rounds each channel, hence the tolerance of 2. The
        // unselected row has nothing blended over it and has to match the navigation colour
        // exactly.
        EXPECT_NEAR(lit.red(), expected.red(), 2);
        EXPECT_NEAR(lit.green(), expected.green(), 2);
        EXPECT_NEAR(lit.blue(), expected.blue(), 2);
        EXPECT_EQ(plain.rgb(), theme.navigation().rgb());
    }
}

} // namespace sentry_issue_list_test
