/*
 * Shows one Sentry issue as a scrolling column: a header, the action band, and a body with facts,
 * notices, exceptions, frames and breadcrumbs. setState takes in a new project state and ends in
 * rebuild unless nothing changed; the restyle function ends there too. rebuild discards the header
 * and the body and makes them again from m_entry and m_state, but keeps the one
 * SentryIssueActions, so its timers and menus live on. The static helpers turn an entry or an
 * event into text and touch no widgets.
 */
#include "Orvane/SentryPane/SentryIssueDetail.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/SentryPane/SentryIssueRow.h"
#include "OrvaneHarnessCore/Sentry/SentryFilters.h"

#include <QtCore/QLocale>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// A one-line label that shortens its text at the start when too narrow (frame locations).
class DetailLeadingElidedLabel final : public QLabel {
public:
    // The Ignored width policy keeps a long location from widening the column: the label takes the
    // width it is given and fits its text to that. m_full keeps the whole text, since text() may
    // hold only the shortened form.
    DetailLeadingElidedLabel(const QString &text, QWidget *parent) : QLabel(parent), m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(text);
        setPlainToolTip(this, text);
    }
    QString fullText() const { return m_full; }

protected:
    // Shortens from m_full and not from text(), so the start comes back when the label grows
    // again. ElideLeft keeps the end, so a long path still shows something like "…/main.cpp:12".
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideLeft, width()));
    }

private:
    QString m_full;
};

// PlainText makes markup inside an event's message show as typed and not as formatting. The colour
// is fixed in the palette when the label is made, so a theme change needs new labels, which
// rebuild provides.
QLabel *detailText(const QString &text, const QFont &font, const QColor &color, QWidget *parent, bool wraps = true)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wraps);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setCursor(Qt::IBeamCursor);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

// Returns the section and hands back its column through items, with the heading already in it;
// items must not be null. The caller adds the rows to that column and the section to its own
// layout.
QWidget *detailSection(const QString &heading, QWidget *parent, QVBoxLayout **items)
{
    auto *section = new QWidget(parent);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(detailText(heading, OvTheme::headlineFont(), OvTheme::current().text(), section, false));
    *items = column;
    return section;
}

// The match is exact, so a missing level, an unknown one or "Error" with a capital gets the
// secondary colour.
QColor breadcrumbColor(const std::optional<QString> &level, const OvTheme &theme)
{
    if (level && (*level == QLatin1String("error") || *level == QLatin1String("fatal"))) return theme.fault();
    if (level && *level == QLatin1String("warning")) return theme.warning();
    return theme.secondary();
}

} // namespace

// The band and the stretch after it are put into the column here and stay there; rebuild counts on
// that order when it inserts by index. restyle runs once m_content, m_column and m_actions exist,
// because it calls rebuild, which uses all three.
SentryIssueDetail::SentryIssueDetail(AppSentry &sentry, const QUuid &project, const SentryIssueEntry &entry, WorkspaceNavigation *navigation,
                                     AppTerminals *terminals, SentryHandOffTiming timing, QWidget *parent)
    : QScrollArea(parent), m_sentry(&sentry), m_project(project), m_entry(entry)
{
    setObjectName(QStringLiteral("crashes-detail"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // An always present bar keeps the text width the same whether or not the page overflows, so
    // lines do not wrap anew when the content grows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setMinimumWidth(320);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("crashes-detail-content"));
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(16);
    m_actions = new SentryIssueActions(sentry, project, navigation, terminals, timing, m_content);
    m_column->addWidget(m_actions);
    m_column->addStretch(1);
    setWidget(m_content);
    const auto restyle = [this] {
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, OvTheme::current().surface());
        setPalette(palette);
        m_content->setPalette(palette);
        // The labels got their colours when they were made, so changing the palettes alone would
        // leave them in the old theme.
        rebuild();
    };
    followAppearance(this, restyle);
    restyle();
    m_content->setAutoFillBackground(true);
}

// The detail belongs to the project's state and may be for another issue, so the ids are compared
// first. Without a match the page shows the entry's own facts and no event sections.
std::optional<SentryEventDetail> SentryIssueDetail::matchingEvent(const SentryIssueEntry &entry, const SentryProjectState &state)
{
    if (state.detail && state.detail->issueID == entry.issue.id) return state.detail;
    return std::nullopt;
}

// Pairs of label and value in display order. Project, Events and Users are always there, the
// others only when set: an issue with both dates and no event gives five rows. The label also
// becomes part of the value widget's object name, as in "crashes-fact-Release", so renaming one
// changes that name too.
QList<std::pair<QString, QString>> SentryIssueDetail::facts(const SentryIssueEntry &entry, const std::optional<SentryEventDetail> &event)
{
    const SentryIssue &issue = entry.issue;
    QList<std::pair<QString, QString>> facts{{QStringLiteral("Project"), entry.link.title()},
                                             {QStringLiteral("Events"), QString::number(issue.events)},
                                             {QStringLiteral("Users"), QString::number(issue.users)}};
    if (issue.firstSeen) facts.append({QStringLiteral("First seen"), sentryDateTimeText(*issue.firstSeen, false)});
    if (issue.lastSeen) facts.append({QStringLiteral("Last seen"), sentryDateTimeText(*issue.lastSeen, false)});
    if (event) {
        const std::pair<const char *, std::optional<QString>> more[] = {
            {"Release", event->release}, {"Environment", event->environment}, {"App", event->app}, {"OS", event->operatingSystem}, {"Device", event->device}};
        for (const auto &[label, value] : more)
            if (value) facts.append({QString::fromLatin1(label), *value});
    }
    return facts;
}

// Either a frame without symbols or a missing image is enough for a note. With 3 of 12 frames and
// the images A and B it reads "3 of 12 frames have no symbols. Sentry has no debug files for A,
// B." and then the upload advice. Images beyond the first imageNames are left out without a count.
std::optional<QString> SentryIssueDetail::missingSymbolsNote(const SentryEventDetail &event)
{
    const qsizetype missing = event.unsymbolicatedFrameCount();
    if (missing == 0 && event.missingImages.isEmpty()) return std::nullopt;
    QString note = QString::number(missing) + QStringLiteral(" of ") + QString::number(event.frames().size()) + QStringLiteral(" frames have no symbols");
    if (!event.missingImages.isEmpty())
        note += QStringLiteral(". Sentry has no debug files for ") + event.missingImages.mid(0, imageNames).join(QStringLiteral(", ")) + QLatin1Char('.');
    else
        note += QLatin1Char('.');
    return note + QStringLiteral(" Upload the build's dSYM files to symbolicate them.");
}

// The order of the tests decides: frames from an exception win over the event's own frames, and
// the thread is named only when neither applies.
QString SentryIssueDetail::framesHeading(const SentryEventDetail &event)
{
    if (event.framesFromException()) return QStringLiteral("Frames \u00B7 crashing frame first");
    if (!event.eventFrames.isEmpty()) return QStringLiteral("Frames \u00B7 most recent call first");
    return QStringLiteral("Frames \u00B7 ") + event.threadName.value_or(QStringLiteral("crashed thread"));
}

// handled has three cases: true, false and not reported, and the last adds no word. A mechanism
// "signal" with handled false gives "signal · Unhandled"; with neither value there is no note at
// all.
std::optional<QString> SentryIssueDetail::exceptionNote(const SentryException &exception)
{
    QStringList parts;
    if (exception.mechanism) parts << *exception.mechanism;
    if (exception.handled) parts << (*exception.handled ? QStringLiteral("Handled") : QStringLiteral("Unhandled"));
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(" \u00B7 "));
}

void SentryIssueDetail::setState(const SentryProjectState &state)
{
    // The entry is replaced only by one with the same id, so this page stays on its issue when the
    // selection in the state moves to another.
    if (const std::optional<SentryIssueEntry> selected = state.selectedEntry(); selected && selected->id() == m_entry.id()) m_entry = *selected;
    // Skipping an equal state keeps the present labels, and with them any text the user has
    // selected.
    if (state == m_state && m_body) return;
    m_state = state;
    rebuild();
}

// Runs in three steps: update the band, drop the old header and body, then build and insert new
// ones. Nothing may keep a pointer into the old parts across a call.
void SentryIssueDetail::rebuild()
{
    const OvTheme theme = OvTheme::current();
    const SentryIssue &issue = m_entry.issue;
    // An entry in changing means a status change is under way for this issue. It makes the band
    // busy and adds the working mark and the change's title next to the badges.
    const std::optional<SentryStatusChange> change =
        m_state.changing.contains(m_entry.id()) ? std::optional(m_state.changing.value(m_entry.id())) : std::nullopt;
    const std::optional<SentryEventDetail> event = matchingEvent(m_entry, m_state);
    m_actions->setEntry(m_entry, change.has_value());

    // Everything but the band is made anew: header above it, the rest below.
    for (QWidget *old : m_content->findChildren<QWidget *>(QStringLiteral("crashes-detail-part"), Qt::FindDirectChildrenOnly)) {
        // deleteLater leaves the old part alive until the event loop runs, so it is hidden at once
        // to keep it from showing together with the new one. Taking it out of the layout brings
        // the band back to index 0, as the inserts below expect.
        m_column->removeWidget(old);
        old->hide();
        old->deleteLater();
    }

    auto *header = new QWidget(m_content);
    // This name is how the next rebuild finds the part to remove; the body carries it too. A part
    // without it would stay and pile up.
    header->setObjectName(QStringLiteral("crashes-detail-part"));
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 0);
    headerColumn->setSpacing(8);
    headerColumn->addWidget(detailText(issue.title, OvTheme::titleFont(), theme.text(), header));
    auto *badges = new QHBoxLayout;
    badges->setSpacing(8);
    const SentryStatusLook status = sentryStatusLook(issue);
    badges->addWidget(new OvStatusBadge(status.words, status.badge, header));
    badges->addWidget(new OvStatusBadge(sentryCapitalized(issue.level), sentryLevelKind(issue.level), header));
    if (issue.unhandled) badges->addWidget(new OvStatusBadge(QStringLiteral("Unhandled"), OvStatusBadge::Kind::fault, header));
    if (change) {
        badges->addWidget(new OvWorkingMark(theme, header, OvWorkingMark::Size::mini));
        badges->addWidget(detailText(SentryVocabulary::title(*change) + QStringLiteral("\u2026"), OvTheme::captionFont(), theme.text(), header, false));
    }
    badges->addStretch(1);
    headerColumn->addLayout(badges);
    // Without a culprit only the short id is shown, with no separator left hanging: "APP-12"
    // against "APP-12 · main".
    headerColumn->addWidget(detailText(issue.culprit.isEmpty() ? issue.shortID : issue.shortID + QStringLiteral(" \u00B7 ") + issue.culprit,
                                       OvTheme::monoFont(), theme.secondary(), header));
    // The column now holds the band and the stretch. Inserting at 0 moves them to 1 and 2, so
    // index 2 for the body is the place between them.
    m_column->insertWidget(0, header);

    auto *body = new QWidget(m_content);
    body->setObjectName(QStringLiteral("crashes-detail-part"));
    auto *blocks = new QVBoxLayout(body);
    blocks->setContentsMargins(0, 0, 0, 0);
    blocks->setSpacing(16);

    auto *factsBox = new QWidget(body);
    factsBox->setObjectName(QStringLiteral("crashes-facts"));
    auto *grid = new QGridLayout(factsBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const auto &[label, value] : facts(m_entry, event)) {
        QLabel *name = detailText(label, OvTheme::captionFont(), theme.secondary(), factsBox, false);
        // One line: a wrapping label in a grid is offered too little width and drops the date's time.
        QLabel *text = detailText(value, OvTheme::bodyFont(), theme.text(), factsBox, false);
        // The Ignored policy keeps a long value from widening the page. What does not fit is cut
        // off, so the tooltip holds the whole value.
        text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setPlainToolTip(text, value);
        text->setObjectName(QStringLiteral("crashes-fact-") + label);
        grid->addWidget(name, row, 0, Qt::AlignLeft | Qt::AlignBaseline);
        grid->addWidget(text, row, 1, Qt::AlignLeft | Qt::AlignBaseline);
        ++row;
    }
    // The values ask for no width of their own, so their column is given the spare width.
    grid->setColumnStretch(1, 1);
    blocks->addWidget(factsBox);

    // Loading, failure and event are tested one by one and do not exclude each other: a state with
    // a matching event that is also loading shows both.
    if (m_state.detailLoading) {
        auto *loading = new QWidget(body);
        loading->setObjectName(QStringLiteral("crashes-detail-loading"));
        auto *line = new QHBoxLayout(loading);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new OvWorkingMark(theme, loading, OvWorkingMark::Size::small));
        line->addWidget(detailText(QStringLiteral("Loading the recommended event\u2026"), OvTheme::captionFont(), theme.text(), loading, false));
        line->addStretch(1);
        blocks->addWidget(loading);
    }
    if (m_state.detailIssue) {
        auto *failure = new OvNotice(QStringLiteral("Event details are unavailable: ") + *m_state.detailIssue, true, false, std::nullopt, {}, body);
        failure->setObjectName(QStringLiteral("crashes-detail-failure"));
        blocks->addWidget(failure);
    }
    // Without an event for this issue the body ends here, after the facts and any loading or
    // failure line.
    if (event) {
        if (const std::optional<QString> note = missingSymbolsNote(*event)) {
            auto *notice = new OvNotice(*note, false, false, std::nullopt, {}, body);
            notice->setObjectName(QStringLiteral("crashes-missing-symbols"));
            blocks->addWidget(notice);
        }
        // One pointer serves all sections: each detailSection call points it at the new section's
        // column, so a section's rows must be added before the next call.
        QVBoxLayout *items = nullptr;
        if (event->message) {
            QWidget *section = detailSection(QStringLiteral("Message"), body, &items);
            section->setObjectName(QStringLiteral("crashes-message"));
            items->addWidget(detailText(*event->message, OvTheme::bodyFont(), theme.text(), section));
            blocks->addWidget(section);
        }
        if (!event->exceptions.isEmpty()) {
            QWidget *section = detailSection(QStringLiteral("Exceptions"), body, &items);
            section->setObjectName(QStringLiteral("crashes-exceptions"));
            for (const SentryException &exception : event->exceptions) {
                auto *item = new QWidget(section);
                auto *lines = new QVBoxLayout(item);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->setSpacing(2);
                lines->addWidget(detailText(exception.type, OvTheme::monoStrongFont(), theme.text(), item));
                if (exception.value) lines->addWidget(detailText(*exception.value, OvTheme::bodyFont(), theme.text(), item));
                if (const std::optional<QString> note = exceptionNote(exception))
                    lines->addWidget(detailText(*note, OvTheme::captionFont(), theme.secondary(), item));
                items->addWidget(item);
            }
            blocks->addWidget(section);
        }

        // Unlike the other sections, this one is made for every event; an empty list gets a line
        // that says so.
        QWidget *frames = detailSection(framesHeading(*event), body, &items);
        frames->setObjectName(QStringLiteral("crashes-frames"));
        const QList<SentryFrame> list = event->frames();
        if (list.isEmpty())
            items->addWidget(detailText(QStringLiteral("The event contains no stack frames."), OvTheme::captionFont(), theme.secondary(), frames));
        // Builds at most frameRows rows, and the line after the loop counts the rest: were the
        // limit 50, a list of 72 would end with "22 more frames". The explicit qsizetype lets
        // std::min compare the two values even if their types differ.
        for (qsizetype index = 0; index < std::min<qsizetype>(list.size(), frameRows); ++index) {
            const SentryFrame &frame = list[index];
            auto *item = new QWidget(frames);
            item->setObjectName(QStringLiteral("crashes-frame"));
            auto *line = new QHBoxLayout(item);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(8);
            QLabel *number = detailText(QString::number(index + 1), OvTheme::monoFont(), theme.secondary(), item, false);
            // The fixed width with right alignment keeps the symbols in one line below each other
            // as the numbers gain digits.
            number->setFixedWidth(24);
            number->setAlignment(Qt::AlignRight | Qt::AlignTop);
            line->addWidget(number, 0, Qt::AlignTop);
            auto *column = new QVBoxLayout;
            column->setSpacing(1);
            auto *symbolLine = new QHBoxLayout;
            symbolLine->setSpacing(4);
            // Weight and colour say different things: strong type marks the app's own frames, the
            // warning colour a frame without symbols. An app frame without symbols has both.
            QLabel *symbol = detailText(frame.symbol(), frame.inApp ? OvTheme::monoStrongFont() : OvTheme::monoMediumFont(),
                                        frame.isSymbolicated() ? theme.text() : theme.warning(), item);
            symbol->setObjectName(QStringLiteral("crashes-frame-symbol"));
            symbolLine->addWidget(symbol);
            if (frame.inApp) {
                QLabel *tag = detailText(QStringLiteral("App"), OvTheme::captionFont(), theme.accent(), item, false);
                tag->setObjectName(QStringLiteral("crashes-frame-app"));
                symbolLine->addWidget(tag, 0, Qt::AlignVCenter);
            }
            symbolLine->addStretch(1);
            column->addLayout(symbolLine);
            if (const std::optional<QString> location = frame.location()) {
                auto *where = new DetailLeadingElidedLabel(*location, item);
                where->setFont(OvTheme::monoFont());
                QPalette palette = where->palette();
                palette.setColor(QPalette::WindowText, theme.secondary());
                where->setPalette(palette);
                column->addWidget(where);
            }
            // The stretch gives the text column the width left beside the number, which is the
            // width the location is shortened to.
            line->addLayout(column, 1);
            items->addWidget(item);
        }
        if (list.size() > frameRows)
            items->addWidget(detailText(QString::number(list.size() - frameRows) + QStringLiteral(" more frames are in Sentry."), OvTheme::captionFont(),
                                        theme.secondary(), frames));
        blocks->addWidget(frames);

        if (!event->breadcrumbs.isEmpty()) {
            // The rows follow the order of the event's list; nothing is sorted here, so the
            // heading holds only as long as that list runs from old to new.
            QWidget *section = detailSection(QStringLiteral("Breadcrumbs \u00B7 oldest first"), body, &items);
            section->setObjectName(QStringLiteral("crashes-breadcrumbs"));
            for (const SentryBreadcrumb &crumb : event->breadcrumbs) {
                auto *item = new QWidget(section);
                auto *line = new QHBoxLayout(item);
                line->setContentsMargins(0, 0, 0, 0);
                line->setSpacing(8);
                // Only the local time of day is shown, without a date: 12:30:05 UTC reads 14:30:05
                // on a machine two hours ahead. A crumb without a timestamp keeps its row and gets
                // a dash.
                const QString time = crumb.timestamp ? crumb.timestamp->toLocalTime().time().toString(QStringLiteral("HH:mm:ss")) : QStringLiteral("\u2014");
                line->addWidget(detailText(time, OvTheme::monoFont(), theme.secondary(), item, false), 0, Qt::AlignTop);
                // The colour is the only sign of the crumb's level in the row, as the level itself
                // is not written out.
                QLabel *category = detailText(crumb.category.value_or(QStringLiteral("event")), OvTheme::captionFont(),
                                              breadcrumbColor(crumb.level, theme), item, false);
                category->setObjectName(QStringLiteral("crashes-breadcrumb-category"));
                line->addWidget(category, 0, Qt::AlignTop);
                QLabel *message = detailText(crumb.message.value_or(QString()), OvTheme::bodyFont(), theme.text(), item);
                // Caps the message at three lines and 2 pixels more, so a line spacing of 17 gives
                // 53. Longer text is cut off at the bottom, and the top alignment keeps its start
                // in view.
                message->setMaximumHeight(3 * QFontMetrics(OvTheme::bodyFont()).lineSpacing() + 2);
                message->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                line->addWidget(message, 1, Qt::AlignTop);
                items->addWidget(item);
            }
            blocks->addWidget(section);
        }
    }
    m_column->insertWidget(2, body);
    // setState reads m_body as the sign that a body has been built and that an equal state can be
    // skipped.
    m_body = body;
}

// Collects the texts on the page, with badges in square brackets and notices after "! ".
QStringList SentryIssueDetail::shownTexts() const
{
    QStringList texts;
    for (QWidget *widget : m_content->findChildren<QWidget *>()) {
        // Asks whether the widget would show if m_content did, so the result is the same for a
        // page not on screen. It also leaves out old parts that rebuild has hidden but that are
        // not deleted yet.
        if (!widget->isVisibleTo(m_content)) continue;
        // Labels directly inside a notice are skipped because the notice adds its own text below
        // and would otherwise count twice. A shortened location gives its full text, so the result
        // does not depend on the page's width.
        if (auto *label = qobject_cast<QLabel *>(widget); label && !qobject_cast<OvNotice *>(label->parentWidget()))
            texts << (dynamic_cast<DetailLeadingElidedLabel *>(label) ? static_cast<DetailLeadingElidedLabel *>(label)->fullText() : label->text());
        else if (auto *badge = qobject_cast<OvStatusBadge *>(widget))
            texts << QStringLiteral("[") + badge->text() + QStringLiteral("]");
        else if (auto *notice = qobject_cast<OvNotice *>(widget))
            texts << QStringLiteral("! ") + notice->text();
    }
    return texts;
}

} // namespace orvane
