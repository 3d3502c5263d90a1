/*
 * Builds the console view once and then keeps it in step with the app model. The constructor runs
 * the build methods, connects model signals to the refresh methods and ends with one full refresh.
 * Handlers on the controls call the model, and the refresh methods copy its state back into the
 * widgets, so they must not set off those handlers again. The record table receives its whole
 * state in one ConsoleTableInputs value from renderTable, with callbacks that lead back to the
 * model. The options popup and the context dialog are built up front and later only shown or
 * hidden.
 */
#include "Orvane/RunPanes/ConsolePane.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/ConsoleTable.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace consolepane {

// Plain text format is forced because QLabel otherwise guesses, and a notice containing something
// like <b> would be rendered as markup.
QLabel *plainLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Sets the colour for all three palette groups, so the text keeps it when the window loses focus
// or the widget is disabled. Working on a copy of the widget's palette leaves the other roles as
// they were.
void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::Text, color);
    }
    widget->setPalette(palette);
}

// An empty symbol means a button with text only. The caller still has to add the result to a
// layout.
OvButton *button(const QString &title, OvActionRole role, bool compact, const QString &symbol, QWidget *parent)
{
    auto *result = new OvButton(title, role, compact, parent);
    if (!symbol.isEmpty()) result->setSymbol(symbol);
    return result;
}

} // namespace consolepane

ConsolePane::ConsolePane(OrvaneAppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    // The first four build methods append to this column through layout(), so it must exist before
    // them, and their call order is the order on screen.
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolbar();
    buildNotices();
    buildRecordArea();
    buildFooter();
    buildOptions();
    buildContext();

    using M = OrvaneAppModel;
    // Only signals and slots without arguments fit this helper. Each slot reads what it needs from
    // the model, so one slot can serve many signals. With the pane as receiver, the connections
    // end when it is destroyed.
    const auto on = [this](void (M::*signal)(), void (ConsolePane::*slot)()) { connect(&m_model, signal, this, slot); };
    // Each of these values is part of ConsoleTableInputs, so a change to any one sends the whole
    // set to the table again.
    for (auto signal : {&M::recordsChanged, &M::selectedRecordIDsChanged, &M::fontSizeChanged, &M::wrapConsoleChanged, &M::followLatestChanged})
        on(signal, &ConsolePane::renderTable);
    on(&M::searchTextChanged, &ConsolePane::refreshSearch);
    on(&M::streamFilterChanged, &ConsolePane::refreshStreamFilter);
    on(&M::followLatestChanged, &ConsolePane::refreshFollow);
    for (auto signal : {&M::exportingChanged, &M::selectedSessionIDChanged, &M::searchAllSessionsChanged}) on(signal, &ConsolePane::refreshExport);
    for (auto signal : {&M::consoleIssueChanged, &M::discoveringHistoryChanged, &M::historyIssueChanged, &M::searchAllSessionsChanged,
                        &M::rebuildingIndexChanged, &M::selectedSessionIDChanged})
        on(signal, &ConsolePane::refreshNotices);
    // The overlay depends on the page being empty, on loading, and on the two values that choose
    // its text.
    for (auto signal : {&M::recordsChanged, &M::loadingConsoleChanged, &M::selectedSessionIDChanged, &M::searchAllSessionsChanged})
        on(signal, &ConsolePane::refreshOverlay);
    for (auto signal : {&M::recordsChanged, &M::selectedRecordIDsChanged, &M::hasEarlierChanged, &M::hasLaterChanged, &M::loadingConsoleChanged,
                        &M::searchAllSessionsChanged})
        on(signal, &ConsolePane::refreshFooter);
    on(&M::consoleNoticeChanged, &ConsolePane::refreshNoticeLine);
    for (auto signal : {&M::matchCaseChanged, &M::searchAllSessionsChanged, &M::wrapConsoleChanged, &M::fontSizeChanged})
        on(signal, &ConsolePane::refreshOptions);
    for (auto signal : {&M::consoleContextChanged, &M::fontSizeChanged}) on(signal, &ConsolePane::refreshContext);
    // The table takes light or dark through its inputs, not through restyle, so a change of
    // appearance needs both calls.
    connect(&Appearance::current(), &Appearance::changed, this, [this] {
        restyle();
        renderTable();
    });

    // The signals report later changes only, so every part is filled once by hand here. restyle
    // touches widgets from several build methods, including the context text, and therefore has to
    // follow all of them.
    restyle();
    renderTable();
    refreshSearch();
    refreshStreamFilter();
    refreshFollow();
    refreshExport();
    refreshNotices();
    refreshOverlay();
    refreshFooter();
    refreshNoticeLine();
    refreshOptions();
    refreshContext();
}

// The child widgets are deleted by their Qt parents, and the model is only referenced, so nothing
// is released by hand.
ConsolePane::~ConsolePane() = default;

// Derived values.

QString ConsolePane::recordCountText(qsizetype count)
{
    // Only exactly 1 takes the singular: 0 gives "0 records", 1 gives "1 record" and 1200 gives
    // "1200 records" without digit grouping.
    return QString::number(qlonglong(count)) + (count == 1 ? QStringLiteral(" record") : QStringLiteral(" records"));
}

QString ConsolePane::emptyStateText(bool runSelected, bool searchAllSessions)
{
    // With a run selected or all runs searched, an empty page means that nothing matched;
    // otherwise there is nothing to look at yet.
    return runSelected || searchAllSessions ? QStringLiteral("No output matches this view") : QStringLiteral("Choose a run to inspect its output");
}

QString ConsolePane::textSizeText(double fontSize)
{
    return QString::number(qlonglong(fontSize)); // truncated toward zero
}

QString ConsolePane::streamFilterTitle(const QString &streamFilter)
{
    // An empty filter stands for every stream, the same convention as the empty stream value in
    // streamRows.
    return streamFilter.isEmpty() ? QStringLiteral("All streams") : streamFilter;
}

QList<ConsolePane::StreamRow> ConsolePane::streamRows(const QStringList &availableStreams, const QString &streamFilter)
{
    QList<StreamRow> rows{{QStringLiteral("All streams"), QString(), false}};
    // The title doubles as the filter value here. With streams "out" and "err" and the filter
    // "err", the "err" row is the checked one.
    for (const QString &stream : availableStreams) rows.push_back({stream, stream, stream == streamFilter});
    return rows;
}

QString ConsolePane::exportTitle(bool exporting)
{
    return exporting ? QStringLiteral("Exporting…") : QStringLiteral("Export…");
}

bool ConsolePane::exportEnabled(bool exporting, bool runSelected, bool searchAllSessions)
{
    // A running export blocks a second one even when a run is selected.
    return !exporting && (runSelected || searchAllSessions);
}

QString ConsolePane::rebuildTitle(bool rebuilding)
{
    return rebuilding ? QStringLiteral("Rebuilding…") : QStringLiteral("Rebuild Index");
}

// Building.

void ConsolePane::buildToolbar()
{
    using namespace consolepane;
    auto *bar = new QWidget(this);
    bar->setFont(OvTheme::bodyFont());
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("console-search"));
    m_search->setPlaceholderText(QStringLiteral("Search output"));
    m_search->setAccessibleName(QStringLiteral("Search output"));
    m_searchChrome = new OvFieldChrome(m_search, bar);
    m_searchChrome->setMinimumWidth(170);
    // The chrome's layout has to be a QHBoxLayout for this cast to hold; the symbol and the clear
    // button are placed directly into it.
    auto *field = static_cast<QHBoxLayout *>(m_searchChrome->layout());
    field->setSpacing(8);
    // Index 0 puts the magnifying glass before what the layout already holds, while the clear
    // button is appended at the end.
    field->insertWidget(0, new OvSymbolView(QStringLiteral("magnifyingglass"), 13, [](const OvTheme &theme) { return theme.secondary(); },
                                            m_searchChrome));
    m_clearSearch = new QToolButton(m_searchChrome);
    m_clearSearch->setAutoRaise(true);
    m_clearSearch->setCursor(Qt::ArrowCursor);
    m_clearSearch->setAccessibleName(QStringLiteral("Clear console search"));
    setPlainToolTip(m_clearSearch, QStringLiteral("Clear search"));
    field->addWidget(m_clearSearch);
    row->addWidget(m_searchChrome, 1);
    // textEdited fires for the user's typing but not for setText, so refreshSearch can write to
    // the field without calling the model again.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setSearchText(text); });
    // Clearing goes through the model too; the field itself is emptied by refreshSearch.
    connect(m_clearSearch, &QToolButton::clicked, this, [this] { m_model.setSearchText(QString()); });

    // Created without a title because refreshStreamFilter supplies it from the current filter.
    m_streamFilter = button(QString(), OvActionRole::quiet, false, QStringLiteral("line.3.horizontal.decrease"), bar);
    m_streamFilter->setObjectName(QStringLiteral("console-stream-filter"));
    row->addWidget(m_streamFilter);
    connect(m_streamFilter, &QAbstractButton::clicked, this, &ConsolePane::openStreamMenu);

    m_options = button(QStringLiteral("Options"), OvActionRole::quiet, false, QStringLiteral("slider.horizontal.3"), bar);
    row->addWidget(m_options);
    connect(m_options, &QAbstractButton::clicked, this, &ConsolePane::toggleOptions);

    m_follow = button(QStringLiteral("Follow"), OvActionRole::quiet, false, QStringLiteral("arrow.down.to.line"), bar);
    m_follow->setObjectName(QStringLiteral("console-follow-button"));
    setPlainToolTip(m_follow, QStringLiteral("Follow the latest output without pausing capture"));
    row->addWidget(m_follow);
    // Inverts the model's value rather than a state of the button, so the two cannot drift apart.
    connect(m_follow, &QAbstractButton::clicked, this, [this] { m_model.setFollowLatest(!m_model.followLatest()); });

    m_export = button(exportTitle(false), OvActionRole::quiet, false, QString(), bar);
    row->addWidget(m_export);
    connect(m_export, &QAbstractButton::clicked, this, [this] { m_model.exportConsole(); });

    layout()->addWidget(bar);
}

void ConsolePane::buildNotices()
{
    using namespace consolepane;
    // Message, spinner and rebuild button share one container, so refreshNotices can hide them
    // together with their margins.
    m_noticesRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_noticesRow);
    row->setContentsMargins(16, 0, 16, 8);
    row->setSpacing(8);
    m_notices = plainLabel(QString(), OvTheme::captionFont(), m_noticesRow);
    m_notices->setWordWrap(true);
    // Lets the user select the message with the mouse and copy it.
    m_notices->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_notices, 1, Qt::AlignTop);
    m_rebuildSpinner = new OvWorkingMark(OvTheme::current(), m_noticesRow, OvWorkingMark::Size::mini);
    row->addWidget(m_rebuildSpinner, 0, Qt::AlignTop);
    m_rebuild = button(rebuildTitle(false), OvActionRole::quiet, false, QString(), m_noticesRow);
    row->addWidget(m_rebuild, 0, Qt::AlignTop);
    connect(m_rebuild, &QAbstractButton::clicked, this, [this] { m_model.rebuildIndex(); });
    layout()->addWidget(m_noticesRow);
}

void ConsolePane::buildRecordArea()
{
    using namespace consolepane;
    auto *area = new QWidget(this);
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);
    m_table = new ConsoleTable(area);
    // However small the drawer, the heading and three rows stay in view.
    m_table->setMinimumHeight(m_table->horizontalHeader()->sizeHint().height() + 3 * m_table->verticalHeader()->defaultSectionSize() +
                              2 * m_table->frameWidth());
    grid->addWidget(m_table, 0, 0);

    m_overlay = new QWidget(area);
    // The overlay lies over the table, so it must let clicks and scrolling through to it.
    m_overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *stack = new QVBoxLayout(m_overlay);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_emptySpinner = new OvWorkingMark(OvTheme::current(), m_overlay, OvWorkingMark::Size::small);
    stack->addWidget(m_emptySpinner, 0, Qt::AlignHCenter);
    stack->addWidget(new OvSymbolView(QStringLiteral("text.alignleft"), 22, [](const OvTheme &theme) { return theme.secondary(); }, m_overlay),
                     0, Qt::AlignHCenter);
    m_emptyText = plainLabel(QString(), OvTheme::bodyFont(), m_overlay);
    m_emptyText->setAlignment(Qt::AlignHCenter);
    stack->addWidget(m_emptyText, 0, Qt::AlignHCenter);
    // Placed in the same grid cell as the table, centred at its own size; raise() then keeps it
    // above the table.
    grid->addWidget(m_overlay, 0, 0, Qt::AlignCenter);
    m_overlay->raise();
    // Stretch 1 gives the record area the spare height, while the toolbar, notices and footer keep
    // the height they need. The cast is needed because QLayout::addWidget takes no stretch.
    static_cast<QVBoxLayout *>(layout())->addWidget(area, 1);
}

void ConsolePane::buildFooter()
{
    using namespace consolepane;
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(6);
    m_earlier = button(QStringLiteral("Earlier"), OvActionRole::quiet, true, QStringLiteral("chevron.up"), footer);
    m_later = button(QStringLiteral("Later"), OvActionRole::quiet, true, QStringLiteral("chevron.down"), footer);
    m_latest = button(QStringLiteral("Latest"), OvActionRole::quiet, true, QString(), footer);
    m_count = plainLabel(QString(), OvTheme::captionFont(), footer);
    m_footerSpinner = new OvWorkingMark(OvTheme::current(), footer, OvWorkingMark::Size::mini);
    m_openRun = button(QStringLiteral("Open Run"), OvActionRole::quiet, false, QString(), footer);
    m_contextButton = button(QStringLiteral("Context"), OvActionRole::quiet, false, QString(), footer);
    m_copy = button(QStringLiteral("Copy"), OvActionRole::quiet, false, QStringLiteral("doc.on.doc"), footer);
    // The casts give the list one element type, since buttons, a label and a spinner have
    // different classes.
    for (QWidget *item : {static_cast<QWidget *>(m_earlier), static_cast<QWidget *>(m_later), static_cast<QWidget *>(m_latest),
                          static_cast<QWidget *>(m_count), static_cast<QWidget *>(m_footerSpinner)})
        row->addWidget(item);
    // Paging, count and spinner stay on the left; the stretch pushes the actions on the selection
    // to the right.
    row->addStretch(1);
    for (QWidget *item : {m_openRun, m_contextButton, m_copy}) row->addWidget(item);
    connect(m_earlier, &QAbstractButton::clicked, this, [this] { m_model.showEarlierPage(); });
    connect(m_later, &QAbstractButton::clicked, this, [this] { m_model.showLaterPage(); });
    connect(m_latest, &QAbstractButton::clicked, this, [this] { m_model.showLatestPage(); });
    connect(m_openRun, &QAbstractButton::clicked, this, [this] { m_model.openRunOfSelectedRecord(); });
    connect(m_contextButton, &QAbstractButton::clicked, this, [this] { m_model.showContextOfSelectedRecord(); });
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_model.copySelectedRecords(); });
    layout()->addWidget(footer);

    // The notice gets a container of its own, so that hiding the container also removes its bottom
    // margin of 8.
    auto *line = new QWidget(this);
    auto *lineRow = new QHBoxLayout(line);
    lineRow->setContentsMargins(16, 0, 16, 8);
    m_notice = plainLabel(QString(), OvTheme::captionFont(), line);
    m_notice->setWordWrap(true);
    lineRow->addWidget(m_notice);
    layout()->addWidget(line);
}

void ConsolePane::buildOptions()
{
    using namespace consolepane;
    // Qt::Popup makes this a separate window that closes on a click outside it, which is why
    // toggleOptions positions it in global coordinates.
    m_popup = new QFrame(this, Qt::Popup);
    m_popup->setAttribute(Qt::WA_NoMouseReplay); // the click that closes it must not reopen it
    applyPageBackground(m_popup);
    m_popup->setFixedWidth(300);
    auto *stack = new QVBoxLayout(m_popup);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    m_popupTitle = plainLabel(QStringLiteral("Console options"), OvTheme::titleFont(), m_popup);
    stack->addWidget(m_popupTitle);
    m_matchCase = new QCheckBox(QStringLiteral("Match case"), m_popup);
    m_searchAll = new QCheckBox(QStringLiteral("Search all runs"), m_popup);
    m_wrap = new QCheckBox(QStringLiteral("Wrap output"), m_popup);
    for (QCheckBox *toggle : {m_matchCase, m_searchAll, m_wrap}) stack->addWidget(toggle);
    // clicked reports only user action, whereas toggled would also fire when refreshOptions calls
    // setChecked and would send the value back to the model.
    connect(m_matchCase, &QCheckBox::clicked, this, [this](bool on) { m_model.setMatchCase(on); });
    connect(m_searchAll, &QCheckBox::clicked, this, [this](bool on) { m_model.setSearchAllSessions(on); });
    connect(m_wrap, &QCheckBox::clicked, this, [this](bool on) { m_model.setWrapConsole(on); });

    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(8);
    sizeRow->addWidget(plainLabel(QStringLiteral("Text size"), OvTheme::bodyFont(), m_popup));
    sizeRow->addStretch(1);
    m_smaller = button(QStringLiteral("A−"), OvActionRole::secondary, true, QString(), m_popup);
    m_size = plainLabel(QString(), OvTheme::monoFont(), m_popup);
    m_larger = button(QStringLiteral("A+"), OvActionRole::secondary, true, QString(), m_popup);
    for (QWidget *item : {static_cast<QWidget *>(m_smaller), static_cast<QWidget *>(m_size), static_cast<QWidget *>(m_larger)})
        sizeRow->addWidget(item);
    stack->addLayout(sizeRow);
    // Steps from the model's size, not from the number in the label, which has lost its fraction:
    // 12.5 becomes 11.5 here. The pane applies no bounds itself; refreshOptions shows whatever
    // size the model then holds.
    connect(m_smaller, &QAbstractButton::clicked, this, [this] { m_model.setFontSize(m_model.fontSize() - 1); });
    connect(m_larger, &QAbstractButton::clicked, this, [this] { m_model.setFontSize(m_model.fontSize() + 1); });

    m_footnote = plainLabel(QStringLiteral("Capture continues when this panel is closed. Display filters do not change a run's log file."),
                            OvTheme::captionFont(), m_popup);
    m_footnote->setWordWrap(true);
    stack->addWidget(m_footnote);
    m_popup->hide();
}

void ConsolePane::buildContext()
{
    using namespace consolepane;
    // One dialog serves every context. refreshContext opens it when the model has context text and
    // closes it when that text is empty.
    m_context = new QDialog(this);
    m_context->setWindowTitle(QStringLiteral("Captured context"));
    // Window modality blocks only the window that holds this pane, not the whole application.
    m_context->setWindowModality(Qt::WindowModal);
    m_context->setFixedSize(780, 500);
    applyPageBackground(m_context);
    auto *stack = new QVBoxLayout(m_context);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    auto *header = new QHBoxLayout;
    m_contextTitle = plainLabel(QStringLiteral("Captured context"), OvTheme::titleFont(), m_context);
    header->addWidget(m_contextTitle);
    header->addStretch(1);
    m_done = button(QStringLiteral("Done"), OvActionRole::secondary, false, QString(), m_context);
    header->addWidget(m_done);
    stack->addLayout(header);

    auto *surface = new OvSurface(16, m_context);
    m_contextText = new QPlainTextEdit(surface);
    m_contextText->setReadOnly(true);
    // Set after setReadOnly, which chooses its own interaction flags; this adds selection by
    // keyboard to selection by mouse.
    m_contextText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Long output lines stay unbroken and are reached with the horizontal scroll bar.
    m_contextText->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_contextText->setFrameShape(QFrame::NoFrame);
    m_contextText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_contextText->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    surface->addContent(m_contextText);
    stack->addWidget(surface, 1);

    // Done does not close the dialog directly. It empties the model's context, and refreshContext
    // closes the dialog in response.
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_model.dismissContext(); });
    // Escape, the window's close button and Done all end here; only a dismissal by the user empties the
    // context, the pane's own hiding (the context already empty) does not ask again.
    connect(m_context, &QDialog::finished, this, [this] {
        if (!m_model.consoleContext().isEmpty()) m_model.dismissContext();
    });
}

// Refreshing.

void ConsolePane::renderTable()
{
    // Collects everything the table needs from one moment, so that it never mixes old and new
    // values. It is cheap to call often, because the table reloads its rows only when the records
    // or the display settings differ.
    ConsoleTableInputs inputs;
    inputs.records = m_model.records();
    inputs.selectedIDs = m_model.selectedRecordIDs();
    inputs.fontSize = m_model.fontSize();
    inputs.wrap = m_model.wrapConsole();
    inputs.follow = m_model.followLatest();
    inputs.dark = Appearance::current().dark();
    // The callbacks capture this and are stored by the table, which is a descendant of the pane
    // and so does not outlive it.
    inputs.select = [this](const QSet<qint64> &ids) { m_model.selectRecords(ids); };
    inputs.stopFollowing = [this] { m_model.setFollowLatest(false); };
    inputs.copy = [this] { m_model.copySelectedRecords(); };
    m_table->apply(inputs);
}

void ConsolePane::refreshSearch()
{
    const QString &text = m_model.searchText();
    // While the user types, the field already holds this text. Setting it again would move the
    // cursor to the end and lose the undo history.
    if (m_search->text() != text) m_search->setText(text);
    m_clearSearch->setVisible(!text.isEmpty());
}

void ConsolePane::refreshStreamFilter()
{
    m_streamFilter->setText(streamFilterTitle(m_model.streamFilter()));
    // The accessible name follows the visible title, so a screen reader hears which filter is
    // active.
    m_streamFilter->setAccessibleName(m_streamFilter->text());
    // The new title may need another width, so the layout is asked to measure the button again.
    m_streamFilter->updateGeometry();
}

void ConsolePane::openStreamMenu()
{
    QList<OvMenuOption> options;
    // The streams are read when the menu opens, so the list is current without listening for
    // changes to it.
    for (const StreamRow &row : streamRows(m_model.availableStreams(), m_model.streamFilter())) {
        // Copied because the menu action can run after this loop has ended and the temporary row
        // list is gone.
        const QString stream = row.stream;
        options.push_back(OvMenuOption::item(row.title, [this, stream] { m_model.setStreamFilter(stream); }, row.checked));
    }
    presentMenu(options, m_streamFilter, false);
}

void ConsolePane::refreshFollow()
{
    // The role carries the on and off state: secondary while following, quiet otherwise.
    m_follow->setRole(m_model.followLatest() ? OvActionRole::secondary : OvActionRole::quiet);
}

void ConsolePane::refreshExport()
{
    m_export->setText(exportTitle(m_model.exporting()));
    m_export->updateGeometry();
    m_export->setEnabled(exportEnabled(m_model.exporting(), m_model.selectedSessionID().has_value(), m_model.searchAllSessions()));
}

void ConsolePane::refreshNotices()
{
    const std::optional<QString> notices = m_model.consoleNotices();
    const bool rebuilding = m_model.rebuildingIndex();
    // A rebuild keeps the row visible even without a message, so its spinner can be seen. With
    // neither, the rebuild button disappears along with the row.
    m_noticesRow->setVisible(notices.has_value() || rebuilding);
    m_notices->setText(notices.value_or(QString()));
    m_notices->setVisible(notices.has_value());
    m_rebuildSpinner->setVisible(rebuilding);
    m_rebuild->setText(rebuildTitle(rebuilding));
    m_rebuild->updateGeometry();
    // Needs a selected run and no rebuild in progress; searching all runs does not replace the
    // selected run here, unlike for export.
    m_rebuild->setEnabled(!rebuilding && m_model.selectedSessionID().has_value());
}

void ConsolePane::refreshOverlay()
{
    // Appears only for an empty page. When records are already present, loading shows in the
    // footer spinner alone.
    m_overlay->setVisible(m_model.records().isEmpty());
    m_emptySpinner->setVisible(m_model.loadingConsole());
    m_emptyText->setText(emptyStateText(m_model.selectedSessionID().has_value(), m_model.searchAllSessions()));
}

void ConsolePane::refreshFooter()
{
    // Counts the ids in the model's selection set, not the highlighted rows of the table.
    const qsizetype selected = m_model.selectedRecordIDs().size();
    m_earlier->setEnabled(m_model.hasEarlier());
    m_later->setEnabled(m_model.hasLater());
    m_count->setText(recordCountText(m_model.records().size()));
    m_footerSpinner->setVisible(m_model.loadingConsole());
    // Offered only while searching all runs, when a record may come from a run other than the
    // selected one.
    m_openRun->setVisible(m_model.searchAllSessions());
    // Opening a run and showing context need one definite record, so two selected records disable
    // both, while Copy accepts one or more.
    m_openRun->setEnabled(selected == 1);
    m_contextButton->setEnabled(selected == 1);
    m_copy->setEnabled(selected >= 1);
}

void ConsolePane::refreshNoticeLine()
{
    const std::optional<QString> &notice = m_model.consoleNotice();
    m_notice->setText(notice.value_or(QString()));
    // Hides the container rather than the label, so an absent notice leaves no gap under the
    // footer.
    m_notice->parentWidget()->setVisible(notice.has_value());
}

void ConsolePane::refreshOptions()
{
    // setChecked does not emit clicked, so these calls do not come back to the model as user
    // choices.
    m_matchCase->setChecked(m_model.matchCase());
    m_searchAll->setChecked(m_model.searchAllSessions());
    m_wrap->setChecked(m_model.wrapConsole());
    m_size->setText(textSizeText(m_model.fontSize()));
}

void ConsolePane::toggleOptions()
{
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    // Sized before it is shown, so the fixed width of 300 gets a height that fits the current
    // content.
    m_popup->adjustSize();
    // Opens 4 pixels below the button, aligned with its left edge: a button 28 high gives the
    // local point (0, 32), which is mapped to the screen.
    m_popup->move(m_options->mapToGlobal(QPoint(0, m_options->height() + 4)));
    m_popup->show();
}

void ConsolePane::refreshContext()
{
    const QString &text = m_model.consoleContext();
    QFont font = OvTheme::monoFont();
    // Rounds to whole pixels and stays at 1 or above, because QFont rejects a pixel size of 0:
    // 12.6 becomes 13 and 0.3 becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(m_model.fontSize()))));
    m_contextText->setFont(font);
    if (text.isEmpty()) {
        // done() emits finished, whose handler finds the model's context already empty and so does
        // not dismiss it a second time.
        if (m_context->isVisible()) m_context->done(QDialog::Rejected);
        m_contextText->clear();
        return;
    }
    // A change of text size also leads here; skipping identical text keeps the reader's scroll
    // position and selection.
    if (m_contextText->toPlainText() != text) m_contextText->setPlainText(text);
    // open() returns at once, so the pane goes on handling model signals while the dialog is up.
    if (!m_context->isVisible()) m_context->open();
}

void ConsolePane::restyle()
{
    using namespace consolepane;
    const OvTheme theme = OvTheme::current();
    for (QLabel *label : {m_count, m_emptyText, m_notice, m_footnote}) setTextColor(label, theme.secondary());
    setTextColor(m_notices, theme.warning());
    // The spinners hold a theme of their own and have to be given the new one.
    for (OvWorkingMark *mark : {m_rebuildSpinner, m_emptySpinner, m_footerSpinner}) mark->setTheme(theme);
    // The icon is rendered for the screen's pixel ratio, so 14 logical pixels stay sharp on a
    // high-density display.
    const qreal ratio = devicePixelRatioF();
    m_clearSearch->setIcon(QIcon(QPixmap::fromImage(OvSymbol::image(QStringLiteral("xmark.circle.fill"), 14, theme.secondary(), ratio))));
    m_clearSearch->setIconSize(QSize(14, 14));
    QPalette text = m_contextText->palette();
    // A transparent base lets the surrounding surface show through the text area.
    text.setColor(QPalette::Base, Qt::transparent);
    text.setColor(QPalette::Text, theme.text());
    m_contextText->setPalette(text);
}

} // namespace orvane
