// The selected issue's detail in the Crashes pane over the real Sentry model: header, facts, the loading
// line and failure notice, and the event's sections.
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/SentryPane/SentryToolbar.h"
#include "SentryPaneIssuesFixture.h"

#include <QtCore/QTimeZone>
#include <QtWidgets/QLabel>

using namespace sentry_pane_issues;

namespace sentry_issue_detail_test {

// The line number is tied to the file: a frame without a file gets none, one with a file gets 7.
// The check reads frame.file and not the parameter, which has been moved from by then.
SentryFrame detailFrame(std::optional<QString> function, std::optional<QString> file, bool inApp)
{
    SentryFrame frame;
    frame.function = std::move(function);
    frame.file = std::move(file);
    frame.inApp = inApp;
    if (frame.file) frame.line = 7;
    return frame;
}

// An event of issue 101 with `frames` thread frames, no exception frames.
SentryEventDetail threadEvent(int frames, std::optional<QString> threadName = std::nullopt)
{
    // Frames are named from f0 upwards, so threadEvent(60) ends at f59 and threadEvent(61) at f60;
    // the frame limit cases below rely on those names. The issue ID has to stay 101, the selected
    // GAMMA issue's, or the pane shows nothing of the event.
    SentryEventDetail event;
    event.eventID = QStringLiteral("e0f1");
    event.issueID = QStringLiteral("101");
    event.threadName = std::move(threadName);
    for (int i = 0; i < frames; ++i) event.threadFrames.append(detailFrame(QStringLiteral("f%1").arg(i), QStringLiteral("F.swift"), false));
    return event;
}

// Adds access to the detail's shown texts to the issues fixture. The tests compare plain string
// lists, in which a badge appears in square brackets and a notice with a leading "! ".
class SentryIssueDetailTest : public IssuesPaneTest {
protected:
    // Call this after a row has been clicked, as the tests here do. It has to use EXPECT_NE
    // because ASSERT_NE returns without a value and does not compile in a function that returns
    // one.
    SentryIssueDetail &detail() const
    {
        EXPECT_NE(pane->issueDetail(), nullptr);
        return *pane->issueDetail();
    }
    QStringList texts() const { return detail().shownTexts(); }
    // The shown texts after the facts grid's last value.
    QStringList afterFacts() const
    {
        // Finds the first fact label in the texts and skips a label and a value for each fact.
        // Five facts make ten strings to skip, so the result starts at the eleventh text from
        // "Project", with the header gone as well. If the label isn't shown, the whole list comes
        // back and the caller's comparison shows what was there.
        const QStringList all = texts();
        QStringList labels;
        // The facts are computed from the current state because their number varies: an event of
        // this issue adds rows such as "Release", while another issue's event adds none. A fixed
        // count would cut the list in the wrong place.
        for (const auto &[label, value] : SentryIssueDetail::facts(detail().entry(), SentryIssueDetail::matchingEvent(detail().entry(), shown())))
            labels << label << value;
        const qsizetype start = all.indexOf(labels.first());
        return start < 0 ? all : all.mid(start + labels.size());
    }
    void selectGamma()
    {
        // The click starts the event request, and settling lets its answer arrive. The events
        // processed afterwards let the pane catch up before a caller reads its texts.
        clickRow(QStringLiteral("crashes-issue-GAMMA-1"));
        bench.settle();
        QCoreApplication::processEvents();
    }
};

TEST_F(SentryIssueDetailTest, HeaderAndFactsBeforeTheEventThenLoadingAndFailure)
{
    linked();
    // The hold has to be in place before the click. It keeps the event's answer back, so that the
    // loading state can still be seen when the next assertion runs.
    bench.hold->path = QStringLiteral("/events/recommended/");
    showPane();
    clickRow(QStringLiteral("crashes-issue-GAMMA-1"));
    ASSERT_TRUE(shown().detailLoading);
    QCoreApplication::processEvents();
    QStringList shownNow = texts();
    ASSERT_GE(shownNow.size(), 5);
    // The order is title, status badge, level badge, short ID with the culprit after a dot, then
    // the first fact label. The fifth text shows that no further badge or line sits between header
    // and facts.
    EXPECT_EQ(shownNow.mid(0, 5), (QStringList{QStringLiteral("EXC_BAD_ACCESS"), QStringLiteral("[New]"), QStringLiteral("[Error]"),
                                               QStringLiteral("GAMMA-1 \u00B7 CartView.row(at:)"), QStringLiteral("Project")}));
    // Passing no event gives the facts known from the list's entry alone, which is what the pane
    // has while the event is still loading.
    const QList<std::pair<QString, QString>> facts = SentryIssueDetail::facts(detail().entry(), std::nullopt);
    QStringList labels;
    for (const auto &[label, value] : facts) labels << label;
    EXPECT_EQ(labels, (QStringList{"Project", "Events", "Users", "First seen", "Last seen"}));
    EXPECT_EQ(facts.at(0).second, QStringLiteral("acme / gamma-10"));
    EXPECT_EQ(facts.at(1).second, QStringLiteral("12"));
    EXPECT_EQ(afterFacts(), QStringList{QStringLiteral("Loading the recommended event\u2026")});

    // A failed load: the notice with the text; header and facts stay.
    edit([](SentryProjectState &s) {
        // Both fields change in one edit, so the pane goes from loading straight to failed. The
        // state holds the bare reason; the pane puts "Event details are unavailable: " in front of
        // it.
        s.detailLoading = false;
        s.detailIssue = QStringLiteral("The request timed out.");
    });
    EXPECT_EQ(afterFacts(), QStringList{QStringLiteral("! Event details are unavailable: The request timed out.")});
    EXPECT_TRUE(detail().findChild<OvNotice *>(QStringLiteral("crashes-detail-failure"))->fault());

    // The resolved, unhandled issue without dates: no date facts, the fault badge after the level's.
    clickRow(QStringLiteral("crashes-issue-ALPHA-1"));
    QCoreApplication::processEvents();
    // ALPHA-1 shows its short ID alone, without the dot and culprit that GAMMA-1 has. The extra
    // "[Unhandled]" badge moves that ID to the fifth place.
    shownNow = texts();
    EXPECT_EQ(shownNow.mid(0, 5), (QStringList{QStringLiteral("Fatal error"), QStringLiteral("[Resolved]"), QStringLiteral("[Fatal]"),
                                               QStringLiteral("[Unhandled]"), QStringLiteral("ALPHA-1")}));
    labels.clear();
    for (const auto &[label, value] : SentryIssueDetail::facts(detail().entry(), std::nullopt)) labels << label;
    EXPECT_EQ(labels, (QStringList{"Project", "Events", "Users"}));
    // findChildren also returns hidden badges, so those are dropped before counting. The indexes
    // below follow the order of the texts above: status, level, unhandled.
    QList<OvStatusBadge *> badges = detail().findChildren<OvStatusBadge *>();
    badges.removeIf([&](OvStatusBadge *b) { return !b->isVisibleTo(&detail()); });
    ASSERT_EQ(badges.size(), 3);
    EXPECT_EQ(badges[0]->kind(), OvStatusBadge::Kind::success) << "resolved wins over regressed";
    EXPECT_EQ(badges[1]->kind(), OvStatusBadge::Kind::fault);
    EXPECT_EQ(badges[2]->kind(), OvStatusBadge::Kind::fault);
}

// Refresh asks again for an event that failed to load, beside the list; a shown event is left alone.
TEST_F(SentryIssueDetailTest, RefreshAsksAgainForAnEventThatFailedToLoad)
{
    linked();
    showPane();
    const QByteArray eventPath = "/api/0/organizations/acme/issues/101/events/recommended/";
    bench.standIn.script("GET", eventPath, {SentryStandIn::Answer{500, R"({"detail":"Broken"})", {}}});
    selectGamma();
    ASSERT_EQ(shown().detailIssue, QStringLiteral("Sentry: Broken"));
    EXPECT_EQ(afterFacts(), QStringList{QStringLiteral("! Event details are unavailable: Sentry: Broken")});
    ASSERT_EQ(bench.requests("GET", eventPath), 1);
    const auto refresh = [&] {
        QTest::mouseClick(pane->toolbar()->refreshButton(), Qt::LeftButton);
        bench.settle();
        QCoreApplication::processEvents();
    };
    refresh();
    EXPECT_EQ(bench.requests("GET", eventPath), 2);
    EXPECT_EQ(shown().detailIssue, std::nullopt);
    ASSERT_TRUE(shown().detail.has_value());
    // The refresh reloads the list too, and the selection has to survive that, or the detail would
    // lose its issue.
    EXPECT_EQ(shown().selection, gammaRow);
    EXPECT_FALSE(afterFacts().join(QLatin1Char('|')).contains(QStringLiteral("Event details are unavailable")));
    refresh();
    // The count stays at 2 because an event is now shown: one request from the click, one from the
    // first refresh, none from the second.
    EXPECT_EQ(bench.requests("GET", eventPath), 2);
}

TEST_F(SentryIssueDetailTest, TheEventSectionsNoteAndFrameLimit)
{
    linked();
    showPane();
    selectGamma();
    ASSERT_TRUE(shown().detail.has_value()) << "the stand-in's event loaded";
    EXPECT_TRUE(texts().contains(QStringLiteral("KERN_INVALID_ADDRESS")));
    EXPECT_TRUE(texts().contains(QStringLiteral("Exceptions")));

    // Two of the three frames have a bare address for a name and no file, which gives the "2 of 3"
    // in the note. Of the six missing images the note names the first four, A to D. The third
    // frame is in-app and gets the "App" tag.
    SentryEventDetail sixImages = threadEvent(3, QStringLiteral("main"));
    sixImages.threadFrames[0].function = QStringLiteral("0x1a2b");
    sixImages.threadFrames[0].file.reset();
    sixImages.threadFrames[1].function = QStringLiteral("0x1a2c");
    sixImages.threadFrames[1].file.reset();
    sixImages.threadFrames[2].inApp = true;
    sixImages.missingImages = {"A", "B", "C", "D", "E", "F"};
    sixImages.release = QStringLiteral("2.4.1 (88)");
    sixImages.device = QString();
    SentryEventDetail unnamed = threadEvent(0);
    // Sixty and sixty-one frames lie on either side of the limit. With 60 there are 60 rows and no
    // remark; with 61 there are still 60 rows, f60 is left out and the remark counts 1 more.
    SentryEventDetail sixty = threadEvent(60);
    SentryEventDetail sixtyOne = threadEvent(61);
    // This event belongs to issue 102 while 101 is selected. Neither its release nor its frames
    // may appear, even though it sits in the state's detail.
    SentryEventDetail other = threadEvent(2);
    other.issueID = QStringLiteral("102");
    other.release = QStringLiteral("9.9");
    // The first breadcrumb has no field set, which brings out the row's fallback texts, the dash
    // and "event". The second is complete and fatal, for the colour check at the end.
    SentryEventDetail crumbs = threadEvent(1);
    crumbs.breadcrumbs = {{std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                          {QDateTime(QDate(2026, 12, 1), QTime(10, 15, 20), QTimeZone::utc()), QStringLiteral("ui.tap"), QStringLiteral("fatal"),
                           QStringLiteral("Tapped")}};
    // A "contains" entry has to equal a whole shown text, while a "lacks" entry may not occur even
    // inside one. That is why "! 0 of 0" is enough to rule out a symbol note, whatever follows it.
    struct Case {
        const char *what;
        SentryEventDetail event;
        bool loading;
        QStringList contains;
        QStringList lacks;
        int frameRows;
    };
    const std::vector<Case> cases = {
        {"six missing images", sixImages, false,
         {"! 2 of 3 frames have no symbols. Sentry has no debug files for A, B, C, D. Upload the build's dSYM files to symbolicate them.",
          "Frames \u00B7 main", "Release", "2.4.1 (88)", "Device", "App"},
         {"Exceptions", "Breadcrumbs \u00B7 oldest first", "Environment"}, 3},
        {"no thread name, no frames", unnamed, false, {"Frames \u00B7 crashed thread", "The event contains no stack frames."}, {"! 0 of 0"}, 0},
        {"sixty frames", sixty, false, {"f59"}, {"more frames are in Sentry."}, 60},
        {"sixty-one frames", sixtyOne, true, {"Loading the recommended event\u2026", "f59", "1 more frames are in Sentry."}, {"f60"}, 60},
        {"another issue's event", other, false, {}, {"9.9", "Release", "Frames \u00B7 crashed thread"}, 0},
        {"breadcrumbs", crumbs, false, {"Breadcrumbs \u00B7 oldest first", "\u2014", "event", "ui.tap", "Tapped"}, {}, 1},
    };
    const OvTheme theme = OvTheme::current();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        edit([&](SentryProjectState &s) {
            // The whole event is replaced, so nothing carries over from the previous case. The
            // loading flag is set apart from it: the sixty-one frames case expects the loading
            // line and the event together.
            s.detail = c.event;
            s.detailLoading = c.loading;
        });
        const QStringList shownNow = texts();
        for (const QString &part : c.contains) EXPECT_TRUE(shownNow.contains(part)) << part.toStdString() << "\n" << shownNow.join('\n').toStdString();
        for (const QString &part : c.lacks)
            for (const QString &text : shownNow) EXPECT_FALSE(text.contains(part)) << part.toStdString();
        // Hidden rows may still be children of the detail, so a row counts if it would be visible
        // within the detail.
        qsizetype rows = 0;
        for (QWidget *row : detail().findChildren<QWidget *>(QStringLiteral("crashes-frame"))) rows += row->isVisibleTo(&detail()) ? 1 : 0;
        EXPECT_EQ(rows, c.frameRows);
    }

    // Unsymbolicated frames in the warning colour, in-app ones tagged in the accent colour; a fatal crumb in the fault colour.
    edit([&](SentryProjectState &s) { s.detail = sixImages; });
    QList<QLabel *> symbols;
    for (QLabel *label : detail().findChildren<QLabel *>(QStringLiteral("crashes-frame-symbol")))
        if (label->isVisibleTo(&detail())) symbols << label;
    ASSERT_EQ(symbols.size(), 3);
    // The first symbol is an address without a file, hence the warning colour. The third is the
    // in-app frame, in the normal text colour and the strong monospace weight.
    EXPECT_EQ(symbols[0]->palette().color(QPalette::WindowText), theme.warning());
    EXPECT_EQ(symbols[2]->palette().color(QPalette::WindowText), theme.text());
    EXPECT_EQ(symbols[2]->font().weight(), OvTheme::monoStrongFont().weight());
    edit([&](SentryProjectState &s) { s.detail = crumbs; });
    QStringList colours;
    for (QLabel *label : detail().findChildren<QLabel *>(QStringLiteral("crashes-breadcrumb-category")))
        if (label->isVisibleTo(&detail())) colours << label->palette().color(QPalette::WindowText).name();
    // The breadcrumb without a level takes the secondary colour, the fatal one the fault colour.
    // Names are compared so that a failure prints readable values.
    EXPECT_EQ(colours, (QStringList{theme.secondary().name(), theme.fault().name()}));
}

// The service's documented example of an issue's latest event, served as the recommended event: its
// message and the frames of its stack entry are shown.
TEST_F(SentryIssueDetailTest, TheServicesDocumentedEventShowsItsMessageAndFrames)
{
    const QByteArray example = testing_support::readBytes(QStringLiteral(ORVANE_TESTS_DIR "/OrvaneHarnessCore/Sentry/Fixtures/documented-latest-event.json"));
    bench.standIn.setEvent(nlohmann::json::parse(example.constData(), example.constData() + example.size()));
    linked();
    showPane();
    selectGamma();
    ASSERT_TRUE(shown().detail.has_value()) << "the example event loaded";
    const QStringList after = afterFacts();
    // The run covers the message and the whole first frame row: its number, its function, and file
    // and line joined by a colon. The heading has no thread name and states the order of the calls
    // instead.
    const QStringList expected = {QStringLiteral("Message"), QStringLiteral("This is an example Python exception"),
                                  QStringLiteral("Frames \u00B7 most recent call first"), QStringLiteral("1"), QStringLiteral("build_msg"),
                                  QStringLiteral("raven/base.py:303")};
    ASSERT_GE(after.size(), expected.size()) << after.join('\n').toStdString();
    EXPECT_EQ(after.mid(0, expected.size()), expected) << after.join('\n').toStdString();
    EXPECT_FALSE(after.contains(QStringLiteral("The event contains no stack frames.")));
    EXPECT_TRUE(after.contains(QStringLiteral("main")));
    qsizetype rows = 0;
    for (QWidget *row : detail().findChildren<QWidget *>(QStringLiteral("crashes-frame"))) rows += row->isVisibleTo(&detail()) ? 1 : 0;
    EXPECT_EQ(rows, 5);
}

// Selecting by a click in the shown pane: the header's title and the facts are on screen with a size,
// not only the action band.
TEST_F(SentryIssueDetailTest, SelectedInTheShownPaneTheHeaderAndFactsAreOnScreen)
{
    linked();
    showPane(QSize(1400, 900));
    selectGamma();
    // The parts a rebuild replaced go, as the application's event loop would delete them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Processing events does not by itself carry out deletions posted at this level, hence the
    // explicit send before it. This call then handles what is still pending, such as layout,
    // before sizes are read.
    QCoreApplication::processEvents();
    QLabel *title = nullptr;
    // A title label left over from a rebuild could carry the same text, so hidden ones are passed
    // over. The last match is kept.
    for (QLabel *label : detail().findChildren<QLabel *>())
        if (label->text() == QStringLiteral("EXC_BAD_ACCESS") && !label->isHidden()) title = label;
    ASSERT_NE(title, nullptr);
    QWidget *facts = detail().findChild<QWidget *>(QStringLiteral("crashes-facts"));
    ASSERT_NE(facts, nullptr);
    auto *events = detail().findChild<QLabel *>(QStringLiteral("crashes-fact-Events"));
    ASSERT_NE(events, nullptr);
    // The casts give the list a single element type. isVisible is stricter than the isVisibleTo
    // used above: the window and every parent have to be shown as well.
    for (QWidget *widget : {static_cast<QWidget *>(title), facts, static_cast<QWidget *>(events)}) {
        EXPECT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
        EXPECT_GT(widget->width(), 0) << widget->objectName().toStdString();
        EXPECT_GT(widget->height(), 0) << widget->objectName().toStdString();
    }
}

} // namespace sentry_issue_detail_test
