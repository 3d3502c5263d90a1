/*
 * Builds the debugger inspector from an app model: threads, frames and variables side by side,
 * under a header and above a command line with its response. Data runs in a loop: clicks and
 * selections call the model, the model's change signals call the rebuild and refresh methods, and
 * those read the model again and redraw. Two flags are shared by these methods. `m_live` caches
 * whether the selected run is paused and must be set before anything that depends on it is drawn;
 * `m_syncing` is raised while code changes a list's selection, so the change is not sent back to
 * the model as a user's choice.
 */
#include "Orvane/RunPanes/DebuggerPane.h"
#include "OrvanePresentation/AppModel/ConsolePresentation.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Components/SplitterMinimum.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtCore/QScopedValueRollback>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace debugger_pane_detail {

// The 64-bit thread or frame identifier, stored as a qlonglong. `selectRow` compares it and the
// selection handlers pass it to the model, so writers and readers must keep the same type.
constexpr int idRole = Qt::UserRole;
// The text of the row's second line: a thread's name or a frame's location.
constexpr int secondaryRole = Qt::UserRole + 1;
constexpr int locationRole = Qt::UserRole + 2; // the frame's full location, as plain text

// Shown values are cut here, so a huge value never lays out more than its first lines.
constexpr qsizetype valueTextLimit = 4096;
// Limits a value twice in `VariableRow`: by the number of newline-separated lines kept, and by the
// label's height.
constexpr int valueLines = 4;

// One row of the threads or frames list: a primary line (up to `primaryLines` wrapped lines), then a
// secondary one, on the raised colour when selected.
class InspectorRowDelegate : public QStyledItemDelegate {
public:
    // Fonts are held by address, so they must outlive the delegate. The lists pass fonts that
    // `OvTheme` returns by reference, not temporaries.
    struct Look {
        const QFont *primary;
        int primaryLines;
        const QFont *secondary;
        int secondaryLines; // 1: one line cut in the middle
        int spacing;
    };

    // The view is both the Qt parent, which deletes the delegate, and the source of the text
    // width, so a delegate belongs to one view and can't be shared.
    InspectorRowDelegate(Look look, QListView *view) : QStyledItemDelegate(view), m_look(look), m_view(view) {}

    // A row whose lines fit on one line each: the least a row takes.
    static int oneLineRowHeight(const Look &look)
    {
        // The empty string is measured as one space, which gives one line of the primary font
        // whatever the width, so 1,000 is just wide enough not to matter. The secondary part
        // counts as one line even where the look allows two.
        return padding + wrappedHeight(*look.primary, QString(), 1'000, 1) + look.spacing + QFontMetrics(*look.secondary).height() + padding;
    }

    // Repeats the arithmetic of `sizeHint`: padding, primary height, spacing, secondary height. A
    // change to one must be made in the other, or the text is cut or leaves a gap.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const OvTheme theme = OvTheme::current();
        const bool selected = option.state & QStyle::State_Selected;
        painter->save();
        painter->fillRect(option.rect, selected ? theme.raised() : theme.surface());
        // The width comes from the viewport and not from `option.rect`, because `sizeHint` uses
        // the same value. Text then wraps here at the points it was measured with.
        const int width = textWidth();
        int y = option.rect.top() + padding;
        const QString primary = index.data(Qt::DisplayRole).toString();
        const int primaryHeight = wrappedHeight(*m_look.primary, primary, width, m_look.primaryLines);
        painter->setClipRect(option.rect);
        painter->setFont(*m_look.primary);
        painter->setPen(theme.text());
        // Without `Qt::TextDontClip`, drawText clips to its rectangle, so lines beyond the capped
        // height are cut off here and don't run into the secondary text.
        painter->drawText(QRect(option.rect.left() + inset, y, width, primaryHeight), flags, primary);
        y += primaryHeight + m_look.spacing;
        const QString secondary = index.data(secondaryRole).toString();
        painter->setFont(*m_look.secondary);
        painter->setPen(theme.secondary());
        const QFontMetrics metrics(*m_look.secondary);
        // A single secondary line is elided in the middle, so both ends of a long frame location
        // stay readable. Text with more lines is wrapped and cut at its end instead.
        if (m_look.secondaryLines == 1) {
            painter->drawText(QRect(option.rect.left() + inset, y, width, metrics.height()), Qt::AlignLeft | Qt::AlignTop,
                              metrics.elidedText(secondary, Qt::ElideMiddle, width));
        } else {
            const int height = wrappedHeight(*m_look.secondary, secondary, width, m_look.secondaryLines);
            painter->drawText(QRect(option.rect.left() + inset, y, width, height), flags, secondary);
        }
        painter->restore();
    }

    // Height depends on the current viewport width, so it holds until the view is resized. For
    // example, with spacing 4, a 16-pixel primary line and a secondary text of two 14-pixel lines,
    // a row takes 6 + 16 + 4 + 28 + 6 = 60 pixels.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const int width = textWidth();
        const QString secondary = index.data(secondaryRole).toString();
        const int secondaryHeight = m_look.secondaryLines == 1 ? QFontMetrics(*m_look.secondary).height()
                                                               : wrappedHeight(*m_look.secondary, secondary, width, m_look.secondaryLines);
        const int height = padding + wrappedHeight(*m_look.primary, index.data(Qt::DisplayRole).toString(), width, m_look.primaryLines)
                           + m_look.spacing + secondaryHeight + padding;
        return QSize(width + 2 * inset, height);
    }

private:
    static constexpr int padding = 6;
    static constexpr int inset = 12;
    // Shared by measuring and drawing, which must wrap alike. `TextWrapAnywhere` lets a long
    // symbol name without spaces break as well, where word wrapping alone would let it run past
    // the edge.
    static constexpr int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere;

    // The floor keeps a usable wrapping width while the view is very narrow or not laid out yet. A
    // viewport of 165 gives 165 - 24 = 141; one of 50 would give 26 and is raised to 40.
    int textWidth() const { return std::max(40, m_view->viewport()->width() - 2 * inset); }

    // Measures the text in a box too tall to limit it, then caps the result at `lines` line
    // spacings. With a spacing of 15, text that wraps to three lines measures 45, and a limit of
    // two lines makes it 30. Empty text is measured as a space, so a row without a name keeps the
    // height of a line.
    static int wrappedHeight(const QFont &font, const QString &text, int width, int lines)
    {
        const QFontMetrics metrics(font);
        const int natural = metrics.boundingRect(QRect(0, 0, width, 1'000'000), flags, text.isEmpty() ? QStringLiteral(" ") : text).height();
        return std::min(natural, lines * metrics.lineSpacing());
    }

    Look m_look;
    QListView *m_view;
};

// However small the drawer, each list keeps this many rows in view.
constexpr int rowsKept = 3;

// A variable's row with one line each for its name, value and type.
int oneLineVariableHeight()
{
    // Follows the layout of `VariableRow`: margins of 8 above and below, and a spacing of 4
    // between name, value and type. These numbers must change together with the ones there.
    return 8 + QFontMetrics(OvTheme::monoStrongFont()).height() + 4 + QFontMetrics(OvTheme::monoFont()).height() + 4 +
           QFontMetrics(OvTheme::captionFont()).height() + 8;
}

// Makes a list without a model. The caller sets the model and must connect to the selection model
// after that, since setModel installs a new one.
QListView *inspectorList(const QString &identifier, InspectorRowDelegate::Look look, QWidget *parent)
{
    auto *view = new QListView(parent);
    view->setObjectName(identifier);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Row heights depend on the width, so the rows have to be laid out again at each resize. With
    // the default mode they would keep the heights of the earlier width.
    view->setResizeMode(QListView::Adjust);
    // Rows differ in height, so scrolling row by row would jump by uneven steps.
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // setItemDelegate does not take ownership. The delegate is freed because its constructor makes
    // the view its parent.
    view->setItemDelegate(new InspectorRowDelegate(look, view));
    view->setMinimumHeight(rowsKept * InspectorRowDelegate::oneLineRowHeight(look));
    return view;
}

// The row of one variable: an expand button (live, with children), then name, value and type.
class VariableRow : public QWidget {
public:
    // `variable` is read during construction and not kept, so the row stays valid when the model
    // replaces its list. `model` is held by reference in the click handler and must outlive the
    // row.
    VariableRow(const InspectorVariable &variable, bool expandable, OrvaneAppModel &model, QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("debugger-variable-") + variable.id);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        if (expandable) {
            auto *expand = new OvButton(QString(), OvActionRole::quiet, true, this);
            expand->setSymbol(QStringLiteral("chevron.right"));
            expand->setObjectName(QStringLiteral("debugger-expand-") + variable.id);
            const QString help = QStringLiteral("Expand ") + variable.name;
            expand->setAccessibleName(help);
            setPlainToolTip(expand, help);
            // Copied for the click handler, which runs later, when the `variable` reference may no
            // longer point to a living element.
            const QString id = variable.id;
            connect(expand, &QAbstractButton::clicked, this, [&model, id] { model.expandVariable(id); });
            row->addWidget(expand, 0, Qt::AlignTop);
        }
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        m_name = inspection_text::selectableLabel(ConsolePresentation::visibleControls(variable.name), OvTheme::monoStrongFont(), this);
        m_name->setObjectName(QStringLiteral("variable-name"));
        texts->addWidget(m_name);
        // The value is cut to 4096 UTF-16 units before anything else, so converting and splitting
        // work on a bounded string. After that, of ten lines the first four are kept.
        QStringList lines = ConsolePresentation::visibleControls(variable.value.left(valueTextLimit)).split(QLatin1Char('\n'));
        if (lines.size() > valueLines) lines = lines.mid(0, valueLines);
        m_value = inspection_text::selectableLabel(lines.join(QLatin1Char('\n')), OvTheme::monoFont(), this);
        m_value->setObjectName(QStringLiteral("variable-value"));
        // The line count above does not bound a long line that wraps, so the height is capped as
        // well.
        m_value->setMaximumHeight(valueLines * QFontMetrics(OvTheme::monoFont()).lineSpacing());
        texts->addWidget(m_value);
        // A variable without a type gets no label at all, which leaves `m_type` null and saves the
        // empty line and its spacing. `restyle` relies on that null.
        if (!variable.type.isEmpty()) {
            m_type = new ElidedLabel(ConsolePresentation::visibleControls(variable.type), Qt::ElideRight, this);
            m_type->setObjectName(QStringLiteral("variable-type"));
            m_type->setFont(OvTheme::captionFont());
            texts->addWidget(m_type);
        }
        row->addLayout(texts, 1);
        restyle();
    }

    // Runs at the end of construction, when the labels exist, and again at each change of
    // appearance, which `appendVariableRows` registers for the row.
    void restyle()
    {
        const OvTheme theme = OvTheme::current();
        inspection_text::setForeground(m_name, theme.text());
        inspection_text::setForeground(m_value, theme.text());
        if (m_type) inspection_text::setForeground(m_type, theme.secondary());
    }

private:
    QLabel *m_name;
    QLabel *m_value;
    QLabel *m_type = nullptr;
};

// Reads the theme at each call. The rules are handed a function that calls this, not a finished
// colour, so they can ask again after the appearance has changed.
QColor borderAt(double opacity)
{
    return withOpacity(OvTheme::current().border(), opacity);
}

} // namespace debugger_pane_detail

// InspectorHeading

InspectorHeading::InspectorHeading(const QString &title, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    m_title = inspection_text::plainLabel(title, OvTheme::headlineFont(), this);
    m_count = inspection_text::plainLabel(QStringLiteral("0"), OvTheme::monoFont(), this);
    m_count->setObjectName(QStringLiteral("inspector-heading-count"));
    row->addWidget(m_title);
    row->addStretch(1);
    row->addWidget(m_count);
    // The frames and variables headers take the same height constant, so the three column headings
    // line up.
    setFixedHeight(height);
    restyle();
    // The labels carry explicit colours, so the heading has to set them again itself; the pane's
    // `restyle` does not reach into it.
    followAppearance(this, [this] { restyle(); });
}

void InspectorHeading::setCount(qsizetype count) { m_count->setText(QString::number(count)); }
QString InspectorHeading::title() const { return m_title->text(); }
QString InspectorHeading::countText() const { return m_count->text(); }

void InspectorHeading::restyle()
{
    const OvTheme theme = OvTheme::current();
    inspection_text::setForeground(m_title, theme.text());
    inspection_text::setForeground(m_count, theme.secondary());
}

// Pure values.

QString DebuggerPane::displayTitle(const QString &title, const QLocale &locale, const QTimeZone &zone)
{
    // Turns "Captured at <stamp> • <rest>" into "Captured <time> · <rest>", with the stamp
    // formatted for the locale and zone. In "Captured at S • main" the prefix takes 12 characters,
    // the separator is found at 13, the stamp is "S" and the rest starts at 16. A title without
    // the prefix or the separator is returned unchanged.
    static const QString prefix = QStringLiteral("Captured at ");
    static const QString separator = QStringLiteral(" \u2022 ");
    if (!title.startsWith(prefix)) return title;
    // The search starts behind the prefix and stops at the first separator, so further bullets
    // stay in the rest as they are.
    const qsizetype at = title.indexOf(separator, prefix.size());
    if (at < 0) return title;
    const QString stamp = title.mid(prefix.size(), at - prefix.size());
    return QStringLiteral("Captured ") + RunDisplay::time(stamp, locale, zone) + QStringLiteral(" \u00B7 ") + title.mid(at + separator.size());
}

QString DebuggerPane::headerSymbol(bool live) { return live ? QStringLiteral("scope") : QStringLiteral("clock"); }

QString DebuggerPane::variablesPlaceholder(bool live)
{
    return live ? QStringLiteral("Select a frame and scope.") : QStringLiteral("Only captured values are available.");
}

QString DebuggerPane::commandPlaceholder(bool live)
{
    return live ? QStringLiteral("Enter a debugger command") : QStringLiteral("Commands require a live paused run");
}

QString DebuggerPane::scopeTitle(const InspectorScope &scope)
{
    return scope.expensive ? scope.name + QStringLiteral(" \u00B7 expensive") : scope.name;
}

QString DebuggerPane::threadTitle(std::int64_t id) { return QStringLiteral("Thread ") + QString::number(id); }

// The one rule for sending, used both to enable the button and to check again in `sendCommand`.
// Text is not trimmed, so a single space counts as a command.
bool DebuggerPane::canSend(bool live, bool busy, const QString &text) { return live && !busy && !text.isEmpty(); }

// Construction.

DebuggerPane::DebuggerPane(OrvaneAppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("debugger-pane"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The parts are added from top to bottom, so the order of these calls is the order on screen.
    buildHeader(column);

    m_issue = inspection_text::selectableLabel(QString(), OvTheme::captionFont(), this);
    m_issue->setObjectName(QStringLiteral("debugger-issue"));
    m_issue->setContentsMargins(16, 0, 16, 8);
    column->addWidget(m_issue);

    m_columns = new QSplitter(Qt::Horizontal, this);
    m_columns->setObjectName(QStringLiteral("debugger-columns"));
    // A column can't be dragged shut; it stops at its minimum width, which the builders set to
    // 130, 220 and 210.
    m_columns->setChildrenCollapsible(false);
    m_columns->addWidget(buildThreadsColumn());
    m_columns->addWidget(buildFramesColumn());
    m_columns->addWidget(buildVariablesColumn());
    // The numbers serve twice: as starting widths, and below as stretch factors, so width gained
    // or lost later is shared out in about the same proportions.
    m_columns->setSizes({165, 320, 290});
    m_columns->setStretchFactor(0, 165);
    m_columns->setStretchFactor(1, 320);
    m_columns->setStretchFactor(2, 290);
    keepColumnsMinimum(m_columns);
    column->addWidget(m_columns, 1);

    column->addWidget(new inspection_text::Rule([] { return debugger_pane_detail::borderAt(0.6); }, 0, this));
    buildCommandRow(column);

    // The box is hidden along with the text when there is no response. Hiding the editor alone
    // would leave the box's bottom margin behind.
    m_responseBox = new QWidget(this);
    auto *responseLayout = new QVBoxLayout(m_responseBox);
    responseLayout->setContentsMargins(16, 0, 16, 8);
    m_response = new QPlainTextEdit(m_responseBox);
    m_response->setObjectName(QStringLiteral("debugger-response"));
    m_response->setReadOnly(true);
    m_response->setFrameShape(QFrame::NoFrame);
    m_response->setFont(OvTheme::monoFont());
    m_response->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_response->setMaximumHeight(85);
    responseLayout->addWidget(m_response);
    column->addWidget(m_responseBox);

    // Takes a member function or a lambda. With the pane as context object, the connections end
    // when it is destroyed, so the lambdas can't run on a dead pane.
    const auto on = [this](auto signal, auto slot) { connect(&m_model, signal, this, slot); };
    on(&OrvaneAppModel::debuggerTitleChanged, &DebuggerPane::refreshHeader);
    // Being busy affects two places: the working mark in the header, and the command field and its
    // button, which are disabled meanwhile.
    on(&OrvaneAppModel::debuggerBusyChanged, [this] {
        refreshHeader();
        refreshCommand();
    });
    on(&OrvaneAppModel::debuggerIssueChanged, &DebuggerPane::refreshIssue);
    on(&OrvaneAppModel::savedStopsChanged, &DebuggerPane::refreshSavedStops);
    on(&OrvaneAppModel::selectedStopURLChanged, &DebuggerPane::refreshSavedStops);
    // A new list rebuilds the rows, while a changed selection just moves the highlight. The frames
    // below follow the same split.
    on(&OrvaneAppModel::debuggerThreadsChanged, &DebuggerPane::rebuildThreads);
    on(&OrvaneAppModel::selectedThreadIDChanged, &DebuggerPane::syncThreadSelection);
    // Whether earlier or later frames exist can change with the list even when the start index
    // stays the same, so the pager is refreshed here too.
    on(&OrvaneAppModel::debuggerFramesChanged, [this] {
        rebuildFrames();
        refreshFramePaging();
    });
    on(&OrvaneAppModel::selectedFrameIDChanged, [this] {
        syncFrameSelection();
        refreshVariableChrome(); // a frame whose values were not kept says so
    });
    on(&OrvaneAppModel::frameStartChanged, &DebuggerPane::refreshFramePaging);
    // The chooser is filled again for a changed selection as well; `refreshScopes` sets both its
    // items and its current one.
    on(&OrvaneAppModel::debuggerScopesChanged, &DebuggerPane::refreshScopes);
    on(&OrvaneAppModel::selectedScopeIDChanged, &DebuggerPane::refreshScopes);
    on(&OrvaneAppModel::debuggerVariablesChanged, &DebuggerPane::rebuildVariables);
    on(&OrvaneAppModel::variableStartChanged, &DebuggerPane::refreshVariableChrome);
    on(&OrvaneAppModel::variablePathChanged, &DebuggerPane::refreshVariableChrome);
    on(&OrvaneAppModel::commandResponseChanged, &DebuggerPane::refreshResponse);
    // Live or captured follows the selected run's row, the selection and quitting.
    on(&OrvaneAppModel::selectedSessionIDChanged, &DebuggerPane::refreshLive);
    // Statuses also change for reasons that don't matter here; `refreshLive` returns early unless
    // live has really switched.
    on(&OrvaneAppModel::runStatusesChanged, &DebuggerPane::refreshLive);
    on(&OrvaneAppModel::quittingChanged, &DebuggerPane::refreshLive);
    // A half-typed command belongs to the project it was typed for, so it is dropped before it
    // could be sent in another.
    on(&OrvaneAppModel::selectedProjectIDChanged, [this] {
        m_command->clear();
        m_command->clearFocus();
    });

    // Has to come before the first fill: the header, saved stops, variables placeholder and
    // command row read `m_live`. Later changes go through `refreshLive`. The connections above
    // report changes alone, so the current state is drawn once by hand here.
    m_live = m_model.selectedRunIsPaused();
    rebuildThreads();
    rebuildFrames();
    refreshScopes();
    rebuildVariables();
    refreshHeader();
    refreshIssue();
    refreshSavedStops();
    refreshFramePaging();
    refreshCommand();
    refreshResponse();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

void DebuggerPane::buildHeader(QVBoxLayout *column)
{
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("debugger-header"));
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    // The symbol is a starting value; the constructor's call to `refreshHeader` sets the one that
    // fits `m_live`.
    m_symbol = new OvSymbolView(headerSymbol(false), 12, [](const OvTheme &theme) { return theme.accent(); }, header);
    m_symbol->setObjectName(QStringLiteral("debugger-symbol"));
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_title = inspection_text::selectableLabel(QString(), OvTheme::captionFont(), header);
    m_title->setObjectName(QStringLiteral("debugger-title"));
    // Keeps a long title from growing the header beyond two lines.
    m_title->setMaximumHeight(2 * QFontMetrics(OvTheme::captionFont()).lineSpacing());
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    m_busy = new OvWorkingMark(OvTheme::current(), header);
    m_busy->setObjectName(QStringLiteral("debugger-busy"));
    row->addWidget(m_busy, 0, Qt::AlignVCenter);
    m_savedStops = new QComboBox(header);
    m_savedStops->setObjectName(QStringLiteral("debugger-saved-stop"));
    m_savedStops->setAccessibleName(QStringLiteral("Captured stop"));
    m_savedStops->setMaximumWidth(230);
    // The box is sized for 8 characters and not for its longest item, so long stop titles don't
    // squeeze the title beside it.
    m_savedStops->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_savedStops->setMinimumContentsLength(8);
    // `activated` is sent for the user's choice and not for changes made in code, so
    // `refreshSavedStops` can refill the box without selecting a stop in the model. That is why no
    // `m_syncing` check is needed here.
    connect(m_savedStops, &QComboBox::activated, this, [this](int index) {
        m_model.selectSavedStop(m_savedStops->itemData(index).toUrl());
    });
    row->addWidget(m_savedStops, 0, Qt::AlignVCenter);
    m_refresh = new OvButton(QString(), OvActionRole::quiet, true, header);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setObjectName(QStringLiteral("debugger-refresh"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh debugger"));
    setPlainToolTip(m_refresh, QStringLiteral("Refresh debugger"));
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.refreshDebugger(); });
    row->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addWidget(header);
}

QWidget *DebuggerPane::buildThreadsColumn()
{
    auto *box = new QWidget(this);
    box->setMinimumWidth(130);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_threadsHeading = new InspectorHeading(QStringLiteral("Threads"), box);
    m_threadsHeading->setObjectName(QStringLiteral("debugger-threads-heading"));
    column->addWidget(m_threadsHeading);
    // One line for "Thread <id>", up to two wrapped lines for the thread's name, and 4 pixels
    // between them.
    m_threads = debugger_pane_detail::inspectorList(QStringLiteral("debugger-threads"), {&OvTheme::labelFont(), 1, &OvTheme::captionFont(), 2, 4}, box);
    m_threadItems = new QStandardItemModel(m_threads);
    m_threads->setModel(m_threadItems);
    // Connected after setModel, because the view gets its selection model there. Setting another
    // model later would leave this connection on the old one.
    connect(m_threads->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Rebuilding and syncing change the selection too. Without this check they would call
        // `selectThread` with the value the model has just announced.
        if (m_syncing) return;
        const QModelIndexList rows = m_threads->selectionModel()->selectedIndexes();
        // A cleared selection is passed on as no thread, so the model learns of deselection too.
        m_model.selectThread(rows.isEmpty() ? std::nullopt : std::optional<std::int64_t>(rows.first().data(debugger_pane_detail::idRole).toLongLong()));
    });
    column->addWidget(m_threads, 1);
    return box;
}

QWidget *DebuggerPane::buildFramesColumn()
{
    auto *box = new QWidget(this);
    box->setMinimumWidth(220);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *header = new QWidget(box);
    header->setFixedHeight(InspectorHeading::height);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    m_framesTitle = inspection_text::plainLabel(QStringLiteral("Stack frames"), OvTheme::headlineFont(), header);
    row->addWidget(m_framesTitle);
    row->addStretch(1);
    // The outer lambda captures by reference and is used up within this method. The click handler
    // outlives it, so it takes `step` by value: -1 for the earlier page, +1 for the later one.
    const auto pager = [&](const QString &symbol, const QString &help, const QString &identifier, int step) {
        auto *button = new OvButton(QString(), OvActionRole::quiet, true, header);
        button->setSymbol(symbol);
        button->setObjectName(identifier);
        button->setAccessibleName(help);
        setPlainToolTip(button, help);
        connect(button, &QAbstractButton::clicked, this, [this, step] { m_model.pageFrames(step); });
        row->addWidget(button);
        return button;
    };
    m_previousFrames = pager(QStringLiteral("chevron.up"), QStringLiteral("Previous frames"), QStringLiteral("debugger-previous-frames"), -1);
    m_nextFrames = pager(QStringLiteral("chevron.down"), QStringLiteral("Next frames"), QStringLiteral("debugger-next-frames"), +1);
    column->addWidget(header);
    // A frame name may wrap to two lines; its location stays on one line, elided in the middle,
    // with the whole text in the tooltip.
    m_frames = debugger_pane_detail::inspectorList(QStringLiteral("debugger-frames"), {&OvTheme::monoMediumFont(), 2, &OvTheme::captionFont(), 1, 5}, box);
    m_frameItems = new QStandardItemModel(m_frames);
    m_frames->setModel(m_frameItems);
    // Works like the handler for threads, including the check that ignores changes made by
    // `rebuildFrames` and `syncFrameSelection`.
    connect(m_frames->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (m_syncing) return;
        const QModelIndexList rows = m_frames->selectionModel()->selectedIndexes();
        m_model.selectFrame(rows.isEmpty() ? std::nullopt : std::optional<std::int64_t>(rows.first().data(debugger_pane_detail::idRole).toLongLong()));
    });
    column->addWidget(m_frames, 1);
    return box;
}

QWidget *DebuggerPane::buildVariablesColumn()
{
    auto *box = new QWidget(this);
    box->setMinimumWidth(210);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(box);
    header->setFixedHeight(InspectorHeading::height);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 12, 0);
    m_variablesTitle = inspection_text::plainLabel(QStringLiteral("Variables"), OvTheme::headlineFont(), header);
    row->addWidget(m_variablesTitle);
    row->addStretch(1);
    m_parent = new OvButton(QString(), OvActionRole::quiet, true, header);
    m_parent->setSymbol(QStringLiteral("arrow.left"));
    m_parent->setObjectName(QStringLiteral("debugger-parent-value"));
    m_parent->setAccessibleName(QStringLiteral("Parent value"));
    setPlainToolTip(m_parent, QStringLiteral("Parent value"));
    connect(m_parent, &QAbstractButton::clicked, this, [this] { m_model.showParentVariables(); });
    row->addWidget(m_parent);
    column->addWidget(header);

    auto *scopeBox = new QWidget(box);
    auto *scopeRow = new QHBoxLayout(scopeBox);
    scopeRow->setContentsMargins(12, 0, 12, 8);
    m_scope = new QComboBox(scopeBox);
    m_scope->setObjectName(QStringLiteral("debugger-scope"));
    m_scope->setAccessibleName(QStringLiteral("Scope"));
    connect(m_scope, &QComboBox::activated, this, [this](int index) {
        // The first entry, "Choose scope", is added without data, so its variant is invalid and
        // choosing it clears the scope in the model.
        const QVariant id = m_scope->itemData(index);
        m_model.selectScope(id.isValid() ? std::optional<std::int64_t>(id.toLongLong()) : std::nullopt);
    });
    scopeRow->addWidget(m_scope);
    column->addWidget(scopeBox);

    m_path = new ElidedLabel(QString(), Qt::ElideMiddle, box);
    m_path->setObjectName(QStringLiteral("debugger-variable-path"));
    m_path->setFont(OvTheme::monoFont());
    m_path->setContentsMargins(12, 0, 12, 0);
    column->addWidget(m_path);

    m_variables = new QScrollArea(box);
    m_variables->setObjectName(QStringLiteral("debugger-variables"));
    m_variables->setFrameShape(QFrame::NoFrame);
    m_variables->setWidgetResizable(true);
    m_variables->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that is shown from the start keeps the text width steady when added rows make the list
    // taller than its view.
    m_variables->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_variables->setMinimumHeight(debugger_pane_detail::rowsKept * debugger_pane_detail::oneLineVariableHeight());
    m_variableRows = new QWidget(m_variables);
    m_variableLayout = new QVBoxLayout(m_variableRows);
    m_variableLayout->setContentsMargins(0, 0, 0, 0);
    m_variableLayout->setSpacing(0);
    m_placeholder = inspection_text::plainLabel(QString(), OvTheme::captionFont(), m_variableRows);
    m_placeholder->setObjectName(QStringLiteral("debugger-variables-placeholder"));
    m_placeholder->setWordWrap(true);
    m_placeholder->setContentsMargins(12, 12, 12, 12);
    // The layout keeps this frame: the placeholder first, the stretch last, and variable rows
    // between. `rebuildVariables` and `appendVariableRows` count on these two items and their
    // places.
    m_variableLayout->addWidget(m_placeholder);
    m_variableLayout->addStretch(1);
    m_variables->setWidget(m_variableRows);
    // Rows are created in batches as the user nears the end, so a long list is not built at once.
    // With a maximum of 900, the next batch comes at a value of 892 or more.
    connect(m_variables->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value >= m_variables->verticalScrollBar()->maximum() - 8) appendVariableRows();
    });
    column->addWidget(m_variables, 1);

    // Pages through the model's variables, which replaces the list. This differs from the
    // scrolling above, which just shows more of the list already loaded.
    m_variablePaging = new QWidget(box);
    auto *paging = new QHBoxLayout(m_variablePaging);
    paging->setContentsMargins(8, 0, 8, 0);
    m_previousVariables = new OvButton(QStringLiteral("Previous"), OvActionRole::quiet, false, m_variablePaging);
    m_previousVariables->setObjectName(QStringLiteral("debugger-previous-variables"));
    m_nextVariables = new OvButton(QStringLiteral("Next"), OvActionRole::quiet, false, m_variablePaging);
    m_nextVariables->setObjectName(QStringLiteral("debugger-next-variables"));
    connect(m_previousVariables, &QAbstractButton::clicked, this, [this] { m_model.pageVariables(-1); });
    connect(m_nextVariables, &QAbstractButton::clicked, this, [this] { m_model.pageVariables(+1); });
    paging->addWidget(m_previousVariables);
    paging->addStretch(1);
    paging->addWidget(m_nextVariables);
    column->addWidget(m_variablePaging);
    return box;
}

void DebuggerPane::buildCommandRow(QVBoxLayout *column)
{
    auto *commandRow = new QWidget(this);
    auto *row = new QHBoxLayout(commandRow);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    m_prompt = inspection_text::plainLabel(QStringLiteral("lldb"), OvTheme::monoMediumFont(), commandRow);
    row->addWidget(m_prompt);
    m_command = new QLineEdit(commandRow);
    m_command->setObjectName(QStringLiteral("lldb-command"));
    m_command->setAccessibleName(QStringLiteral("Debugger command"));
    row->addWidget(new OvFieldChrome(m_command, commandRow), 1);
    m_send = new OvButton(QString(), OvActionRole::secondary, false, commandRow);
    m_send->setSymbol(QStringLiteral("return"));
    m_send->setObjectName(QStringLiteral("lldb-send-button"));
    m_send->setAccessibleName(QStringLiteral("Send command"));
    setPlainToolTip(m_send, QStringLiteral("Send command"));
    row->addWidget(m_send);
    // The button depends on whether there is text, so it is checked again at each edit.
    connect(m_command, &QLineEdit::textChanged, this, &DebuggerPane::refreshCommand);
    // Enter takes the same path as the button but also arrives with an empty field, which
    // `sendCommand` therefore has to refuse.
    connect(m_command, &QLineEdit::returnPressed, this, &DebuggerPane::sendCommand);
    connect(m_send, &QAbstractButton::clicked, this, &DebuggerPane::sendCommand);
    column->addWidget(commandRow);
}

QString DebuggerPane::commandText() const { return m_command->text(); }

// Redrawing.

void DebuggerPane::restyle()
{
    const OvTheme theme = OvTheme::current();
    inspection_text::setBackground(this, theme.surface());
    inspection_text::setForeground(this, theme.text());
    inspection_text::setForeground(m_title, theme.secondary());
    inspection_text::setForeground(m_issue, theme.warning());
    inspection_text::setForeground(m_path, theme.secondary());
    inspection_text::setForeground(m_placeholder, theme.secondary());
    inspection_text::setForeground(m_prompt, theme.accent());
    // The row delegates read the theme while painting and store no colours, so a repaint is enough
    // to recolour the rows.
    for (QListView *list : {m_threads, m_frames}) {
        inspection_text::setBackground(list->viewport(), theme.surface());
        list->viewport()->update();
    }
    inspection_text::setBackground(m_variables->viewport(), theme.surface());
    inspection_text::setBackground(m_variableRows, theme.surface());
    inspection_text::setBackground(m_response, theme.surface());
    // The mark was given a theme at construction and has to be handed the new one. Headings and
    // variable rows are not covered here; they follow the appearance themselves.
    m_busy->setTheme(theme);
}

void DebuggerPane::refreshLive()
{
    const bool live = m_model.selectedRunIsPaused();
    // Returning early spares the variable rows: a rebuild would throw them away and scroll back to
    // the top at each status change.
    if (live == m_live) return;
    // Stored before the refreshes below, since they read the member and not the local value.
    m_live = live;
    // The field is about to be disabled, so it gives up the keyboard focus first.
    if (!live) m_command->clearFocus();
    refreshHeader();
    refreshSavedStops();
    refreshFramePaging();
    rebuildVariables(); // expand buttons come and go
    refreshCommand();
}

void DebuggerPane::refreshHeader()
{
    m_symbol->setSymbol(headerSymbol(m_live));
    m_title->setText(displayTitle(m_model.debuggerTitle()));
    m_busy->setVisible(m_model.debuggerBusy());
}

void DebuggerPane::refreshIssue()
{
    // An absent issue hides the line. An issue with empty text would still show it, since
    // visibility follows the optional and not the string.
    const std::optional<QString> &issue = m_model.debuggerIssue();
    m_issue->setText(issue.value_or(QString()));
    m_issue->setVisible(issue.has_value());
}

void DebuggerPane::refreshSavedStops()
{
    const QList<SavedStopChoice> &stops = m_model.savedStops();
    m_savedStops->clear();
    for (const SavedStopChoice &stop : stops) m_savedStops->addItem(stop.title, stop.url);
    const std::optional<QUrl> &selected = m_model.selectedStopURL();
    // A combo box makes its first added item current by itself, so "none" has to be set as -1.
    // findData also answers -1 for an address that is not in the list, which leaves the box blank
    // instead of naming the wrong stop.
    m_savedStops->setCurrentIndex(selected ? m_savedStops->findData(*selected) : -1);
    // Captured stops are an alternative to a live run, so the chooser is hidden while live even if
    // there are some.
    m_savedStops->setVisible(!stops.isEmpty() && !m_live);
}

void DebuggerPane::rebuildThreads()
{
    const QList<InspectorThread> &threads = m_model.debuggerThreads();
    // The rollback restores the value it found. The nested one in `syncThreadSelection` therefore
    // leaves the flag raised, and it drops when this outer one ends.
    const QScopedValueRollback syncing(m_syncing, true);
    // Deletes the old items and with them the selection, which is why the method ends by selecting
    // the model's thread again.
    m_threadItems->clear();
    for (const InspectorThread &thread : threads) {
        auto *item = new QStandardItem(threadTitle(thread.id));
        item->setData(QVariant::fromValue<qlonglong>(thread.id), debugger_pane_detail::idRole);
        item->setData(thread.name, debugger_pane_detail::secondaryRole);
        // Screen readers get both lines, since the second one is in a custom role they don't read.
        item->setData(threadTitle(thread.id) + QStringLiteral(", ") + thread.name, Qt::AccessibleTextRole);
        m_threadItems->appendRow(item);
    }
    m_threadsHeading->setCount(threads.size());
    syncThreadSelection();
}

namespace debugger_pane_detail {

// Selects the first row with this identifier. Without an identifier the loop does not start, and
// with an unknown one it runs out; both end in clearing the selection, so no stale row stays
// highlighted. It makes the view emit selectionChanged, so callers raise `m_syncing` first.
void selectRow(QListView *view, QStandardItemModel *items, const std::optional<std::int64_t> &id)
{
    for (int row = 0; id && row < items->rowCount(); ++row) {
        const QModelIndex index = items->index(row, 0);
        if (index.data(debugger_pane_detail::idRole).toLongLong() == *id) {
            // Moves the current index along with the selection, so the arrow keys go on from this
            // row.
            view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    view->selectionModel()->clearSelection();
}

} // namespace debugger_pane_detail

void DebuggerPane::syncThreadSelection()
{
    // Needed here as well as in `rebuildThreads`, because the model's signal calls this method
    // directly.
    const QScopedValueRollback syncing(m_syncing, true);
    debugger_pane_detail::selectRow(m_threads, m_threadItems, m_model.selectedThreadID());
}

// The same steps as for threads: raise the flag, replace the items, then select the model's frame
// among the new rows.
void DebuggerPane::rebuildFrames()
{
    const QScopedValueRollback syncing(m_syncing, true);
    m_frameItems->clear();
    for (const InspectorFrame &frame : m_model.debuggerFrames()) {
        auto *item = new QStandardItem(frame.name);
        item->setData(QVariant::fromValue<qlonglong>(frame.id), debugger_pane_detail::idRole);
        item->setData(frame.location, debugger_pane_detail::secondaryRole);
        item->setData(frame.location, debugger_pane_detail::locationRole);
        // Qt shows tooltip text that looks like HTML as rich text, so the location goes through
        // `plainToolTipMarkup` first.
        item->setData(plainToolTipMarkup(frame.location), Qt::ToolTipRole);
        item->setData(frame.name + QStringLiteral(", ") + frame.location, Qt::AccessibleTextRole);
        m_frameItems->appendRow(item);
    }
    syncFrameSelection();
}

void DebuggerPane::syncFrameSelection()
{
    const QScopedValueRollback syncing(m_syncing, true);
    debugger_pane_detail::selectRow(m_frames, m_frameItems, m_model.selectedFrameID());
}

void DebuggerPane::refreshFramePaging()
{
    m_previousFrames->setEnabled(m_model.canShowEarlierFrames());
    m_nextFrames->setEnabled(m_model.canShowMoreFrames());
}

void DebuggerPane::refreshScopes()
{
    m_scope->clear();
    m_scope->addItem(QStringLiteral("Choose scope"));
    for (const InspectorScope &scope : m_model.debuggerScopes()) m_scope->addItem(scopeTitle(scope), QVariant::fromValue<qlonglong>(scope.id));
    const std::optional<std::int64_t> &selected = m_model.selectedScopeID();
    // Index 0 is "Choose scope", so scopes start at 1. With identifiers 7 and 9 and 9 selected,
    // the index is 2. A selected 4 is not found, and the -1 is raised to 0 in the next line.
    const int index = selected ? m_scope->findData(QVariant::fromValue<qlonglong>(*selected)) : 0;
    m_scope->setCurrentIndex(std::max(0, index));
}

void DebuggerPane::rebuildVariables()
{
    // Two items stay: the placeholder at 0 and the stretch at the end. Each variable adds a row
    // and a rule, so three variables make 8 items, and taking index 1 six times leaves the two.
    while (m_variableLayout->count() > 2) {
        QLayoutItem *item = m_variableLayout->takeAt(1);
        // takeAt hands over the layout item, and deleting that does not delete its widget, so the
        // widget is disposed of separately and before it.
        inspection_text::discard(item->widget());
        delete item;
    }
    // Zeroed before the bar moves: moving it can trigger `appendVariableRows`, which starts from
    // this count and would otherwise go on from the old list's position.
    m_variablesShown = 0;
    m_variables->verticalScrollBar()->setValue(0);
    appendVariableRows();
    refreshVariableChrome();
}

void DebuggerPane::appendVariableRows()
{
    const QList<InspectorVariable> &variables = m_model.debuggerVariables();
    // Stops at the end of the list. Once all variables are shown, `end` equals the start and the
    // call adds nothing, so the scroll handler may call this as often as it likes.
    const int end = std::min<int>(variables.size(), m_variablesShown + variableBatch);
    for (int index = m_variablesShown; index < end; ++index) {
        const InspectorVariable &variable = variables.at(index);
        auto *row = new debugger_pane_detail::VariableRow(variable, m_model.canExpandVariable(variable), m_model, m_variableRows);
        // Rows come and go after the pane was styled, so each one registers for appearance changes
        // itself.
        followAppearance(row, [row] { row->restyle(); });
        // Before the stretch at the end.
        m_variableLayout->insertWidget(m_variableLayout->count() - 1, row);
        // The count has grown by the row just inserted, so the rule lands right below it. In an
        // empty list the row goes to index 1 and its rule to 2, with the stretch after them.
        m_variableLayout->insertWidget(m_variableLayout->count() - 1, new inspection_text::Rule([] { return debugger_pane_detail::borderAt(0.4); }, 12, m_variableRows));
    }
    m_variablesShown = end;
}

// Updates everything around the rows, and leaves the rows alone. It can therefore run for a new
// path, page start or frame without losing the scroll position.
void DebuggerPane::refreshVariableChrome()
{
    const bool empty = m_model.debuggerVariables().isEmpty();
    // Asked for captured stops alone. A live run gets the usual hint, while a captured frame whose
    // values were not kept gets a text made from the number returned.
    const std::optional<qsizetype> notKept = m_live ? std::nullopt : m_model.selectedFrameNotKept();
    m_placeholder->setText(notKept ? SavedStop::frameNotKeptText(*notKept) : variablesPlaceholder(m_live));
    m_placeholder->setVisible(empty);
    const QString &path = m_model.variablePath();
    m_path->setFullText(path);
    m_path->setVisible(!path.isEmpty());
    m_parent->setVisible(m_model.canShowParentVariables());
    const bool previous = m_model.canShowEarlierVariables(), next = m_model.canShowMoreVariables();
    // Needs a live run and somewhere to go. With just one direction open both buttons show, and
    // the other one is disabled.
    m_variablePaging->setVisible(m_live && (previous || next));
    m_previousVariables->setEnabled(previous);
    m_nextVariables->setEnabled(next);
}

void DebuggerPane::refreshCommand()
{
    const bool busy = m_model.debuggerBusy();
    // Disabling leaves the typed text in place, so a command being written is still there once the
    // debugger is no longer busy.
    m_command->setEnabled(m_live && !busy);
    m_command->setPlaceholderText(commandPlaceholder(m_live));
    m_send->setEnabled(canSend(m_live, busy, m_command->text()));
}

void DebuggerPane::refreshResponse()
{
    const QString &response = m_model.commandResponse();
    // Setting the same text again would reset the scroll position and the reader's selection, so
    // it is set just when it differs.
    if (m_response->toPlainText() != response) m_response->setPlainText(response);
    m_responseBox->setVisible(!response.isEmpty());
}

// Checks the state again instead of relying on the button being disabled, since Enter comes here
// too. The text stays in the field after sending.
void DebuggerPane::sendCommand()
{
    // As typed: the model decides what blanks mean.
    if (!canSend(m_live, m_model.debuggerBusy(), m_command->text())) return;
    m_model.sendDebuggerCommand(m_command->text());
}

} // namespace orvane
