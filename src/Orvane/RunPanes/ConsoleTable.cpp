/*
 * Shows one page of console records as a table with time, stream and output columns.
 * ConsoleTable::apply is the entry point: it reloads the model, sizes the rows, restores the
 * selection by record id and scrolls to the end when following. The model keeps ids and prepared
 * previews in step with its records, and the delegate paints from them. User changes travel the
 * other way, through the callbacks stored in the inputs; m_applying keeps apply's own selection
 * and scroll changes from being reported as the user's.
 */
#include "Orvane/RunPanes/ConsoleTable.h"

#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "OrvanePresentation/AppModel/ConsolePresentation.h"
#include "OrvanePresentation/AppModel/RunDisplay.h"

#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolTip>

#include <cmath>

namespace orvane {

namespace {

// A record usually ends with its line break; the cell shows the line without an empty one below it.
// Wrapped cells keep the other breaks as line separators, one-line cells show them as blanks.
QString consoleCellLines(const QString &text, bool wrap)
{
    QString shown = text;
    // The line feed is removed first and the carriage return second, so a text ending in both
    // loses both. Only one break goes: with two line feeds at the end, one stays.
    if (shown.endsWith(QLatin1Char('\n'))) shown.chop(1);
    if (shown.endsWith(QLatin1Char('\r'))) shown.chop(1);
    const QChar separator = wrap ? QChar(QChar::LineSeparator) : QLatin1Char(' ');
    for (QChar &c : shown) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = separator;
    }
    return shown;
}

// Shared by measuring and painting so that both break lines alike. A long run without blanks is
// broken inside the word instead of running past the cell.
QTextOption consoleWrapOption()
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// The height of the wrapped text at a width, laid out only until it passes `limit`.
qreal consoleWrappedHeight(const QString &text, const QFont &font, qreal width, qreal limit)
{
    QTextLayout layout(consoleCellLines(text, true), font);
    layout.setTextOption(consoleWrapOption());
    layout.setCacheEnabled(false);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid() && height < limit; line = layout.createLine()) {
        line.setLineWidth(width);
        height += line.height();
    }
    layout.endLayout();
    return height;
}

} // namespace

// The model.

ConsoleTableModel::ConsoleTableModel(QObject *parent) : QAbstractTableModel(parent), m_font(cellFont(12)) {}

// Returns false and leaves the view alone when neither the settings nor the rows have changed.
// Rows are compared by id and order, not by text, which relies on a record keeping its content
// under its id. Otherwise all rows are replaced in one model reset, which drops the view's
// selection; ConsoleTable::apply then restores it.
bool ConsoleTableModel::reload(const QList<ConsoleRecord> &records, double fontSize, bool wrap, bool dark)
{
    if (m_dark == dark && m_fontSize == fontSize && m_wrap == wrap && records.size() == m_ids.size()) {
        bool same = true;
        for (qsizetype i = 0; i < records.size() && same; ++i) same = records.at(i).id == m_ids.at(i);
        if (same) return false;
    }
    beginResetModel();
    m_records = records;
    m_dark = dark;
    m_wrap = wrap;
    // Has to compare before m_fontSize is overwritten on the next line, or a new size would never
    // reach the font.
    if (m_fontSize != fontSize) m_font = cellFont(fontSize);
    m_fontSize = fontSize;
    // These three lists run parallel to m_records: index i in each belongs to row i.
    m_ids.clear();
    m_previews.clear();
    m_shortened.clear();
    m_ids.reserve(records.size());
    m_previews.reserve(records.size());
    m_shortened.reserve(records.size());
    for (const ConsoleRecord &record : records) {
        m_ids.push_back(record.id);
        // Controls are written out after the cut, so the count of the preview is that of the record.
        m_previews.push_back(ConsolePresentation::visibleControls(ConsolePresentation::preview(record.text, previewLimit)));
        m_shortened.push_back(shortened(record.text));
    }
    endResetModel();
    return true;
}

QString ConsoleTableModel::cellText(int row, int column) const
{
    if (row < 0 || row >= m_records.size()) return {};
    const ConsoleRecord &record = m_records.at(row);
    switch (column) {
    case timeColumn: return receivedTime(record.receivedAt, QTimeZone::systemTimeZone());
    case streamColumn: return record.stream;
    default: break;
    }
    QString text;
    // The marks go in front of the stored preview, so a record that is both cut and continued
    // reads "[Preview] ↪ " and then its text.
    if (m_shortened.value(row)) text += QStringLiteral("[Preview] ");
    if (record.continued) text += QStringLiteral("↪ ");
    return text + m_previews.value(row);
}

int ConsoleTableModel::rowCount(const QModelIndex &parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_records.size());
}

int ConsoleTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

QVariant ConsoleTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_records.size()) return {};
    switch (role) {
    case Qt::DisplayRole: return cellText(index.row(), index.column());
    case Qt::ToolTipRole: return toolTip(m_records.at(index.row()));
    case Qt::FontRole: return m_font;
    case Qt::ForegroundRole:
        return designColor(index.column() == textColumn ? palette().text : palette().secondary);
    default: return {};
    }
}

QVariant ConsoleTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return columnTitle(section);
}

Qt::ItemFlags ConsoleTableModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// Gives the time of day in the wanted zone, with milliseconds only when the source text contains a
// dot. Text that RunDisplay::date cannot read is split at T and its last non-empty part is shown,
// so an unreadable "xT10:15" would give "10:15". Empty text comes back unchanged.
QString ConsoleTableModel::receivedTime(const QString &receivedAt, const QTimeZone &zone)
{
    if (const std::optional<QDateTime> at = RunDisplay::date(receivedAt)) {
        const bool fraction = receivedAt.contains(QLatin1Char('.'));
        return at->toTimeZone(zone).toString(fraction ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    }
    const QStringList parts = receivedAt.split(QLatin1Char('T'), Qt::SkipEmptyParts);
    return parts.isEmpty() ? receivedAt : parts.last();
}

bool ConsoleTableModel::shortened(const QString &text)
{
    // A text never has more code points than UTF-16 units, so one this short needs no counting.
    if (text.size() <= previewLimit) return false;
    qsizetype scalars = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (++scalars > previewLimit) return true;
        // A surrogate pair counts as one character, and a lone half counts by itself. With a limit
        // of 3, four units that form two pairs count as 2, so the text is not shortened.
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ++i;
    }
    return false;
}

QString ConsoleTableModel::outputText(const ConsoleRecord &record, const QString &preview)
{
    QString text;
    if (shortened(record.text)) text += QStringLiteral("[Preview] ");
    if (record.continued) text += QStringLiteral("↪ ");
    return text + preview;
}

QString ConsoleTableModel::toolTip(const ConsoleRecord &record)
{
    QString text = QStringLiteral("Launch ") + record.sessionID + QLatin1Char('\n') + record.receivedAt + QStringLiteral(" • ") + record.stream
        + QStringLiteral(" • sequence ") + QString::number(record.sequence);
    if (!record.searchPrefix.isEmpty()) text += QStringLiteral("\nA match may start in the preceding fragment. Use Context to inspect it.");
    return text;
}

QString ConsoleTableModel::columnTitle(int column)
{
    switch (column) {
    case timeColumn: return QStringLiteral("Received");
    case streamColumn: return QStringLiteral("Stream");
    case textColumn: return QStringLiteral("Output");
    default: return {};
    }
}

QFont ConsoleTableModel::cellFont(double fontSize)
{
    QFont font = OvTheme::monoFont();
    // Rounds to whole pixels but never below 1, since QFont needs a positive pixel size: 12.6
    // becomes 13 and 0.2 becomes 1.
    font.setPixelSize(std::max(1, int(std::lround(fontSize))));
    return font;
}

// Without wrapping or text, only the font size counts: 12 gives ceil(12 + 8) = 20, raised to
// minimumRowHeight if that is larger. With wrapping, the text is measured at the column width less
// 12, but at no less than 160, so a column of 400 measures at 388. Three lines of 16 then give 48
// + 8 = 56, and tallestRow caps the result.
int ConsoleTableModel::rowHeight(double fontSize, bool wrap, const QString *preview, std::optional<int> outputColumnWidth)
{
    const int least = int(std::ceil(fontSize + 8));
    if (!wrap || !preview) return std::max(least, minimumRowHeight);
    // Without a known width, 638 is used, which matches the initial output column of 650 less 12.
    const int width = outputColumnWidth ? std::max(*outputColumnWidth - 12, 160) : 638;
    const qreal measured = consoleWrappedHeight(*preview, cellFont(fontSize), width, tallestRow);
    return std::min(std::max(least, int(std::ceil(measured)) + 8), tallestRow);
}

// The cells.

ConsoleCellDelegate::ConsoleCellDelegate(ConsoleTableModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

void ConsoleCellDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const DesignPalette &palette = m_model->palette();
    const QRect cell = option.rect;
    painter->save();
    if (option.state & QStyle::State_Selected) {
        const QColor accent = designColor(palette.accent);
        painter->fillRect(cell, withOpacity(accent, 0.13));
        // Only the time column draws the bar, so a selected row gets one bar at its left edge
        // instead of one in each cell.
        if (index.column() == ConsoleTableModel::timeColumn) painter->fillRect(QRect(cell.left(), cell.top(), 2, cell.height()), accent);
    }
    // Drawn after the selection tint, so the line between rows stays visible on selected rows.
    painter->fillRect(QRect(cell.left(), cell.bottom(), cell.width(), 1), withOpacity(designColor(palette.border), 0.25));

    const int column = index.column();
    const QRect box = cell.adjusted(5, 3, -5, -3);
    painter->setClipRect(cell);
    painter->setFont(m_model->font());
    painter->setPen(designColor(column == ConsoleTableModel::textColumn ? palette.text : palette.secondary));
    const QString text = m_model->cellText(index.row(), column);
    if (column == ConsoleTableModel::textColumn && m_model->wrap()) {
        QTextLayout layout(consoleCellLines(text, true), m_model->font());
        layout.setTextOption(consoleWrapOption());
        layout.setCacheEnabled(false);
        qreal y = 0;
        layout.beginLayout();
        // Stops after wrappedLines lines or once the box is full, so the part of a long preview
        // that cannot be seen is not laid out. A last line that starts inside the box may reach
        // past it; the clip rectangle holds it within the cell.
        for (int lines = 0; lines < wrappedLines && y < box.height(); ++lines) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(box.width());
            line.setPosition(QPointF(0, y));
            y += line.height();
        }
        layout.endLayout();
        layout.draw(painter, box.topLeft());
    } else {
        const QFontMetrics metrics(m_model->font());
        // Breaks are turned into blanks before the text is cut, so the ellipsis is placed on a
        // single line.
        const QString line = metrics.elidedText(consoleCellLines(text, false), Qt::ElideRight, box.width());
        painter->drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, line);
    }
    painter->restore();
}

QSize ConsoleCellDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const
{
    // A row beyond the previews passes null, for which rowHeight returns the height of an
    // unwrapped row.
    const QString *preview = index.row() < m_model->previews().size() ? &m_model->previews().at(index.row()) : nullptr;
    return QSize(0, ConsoleTableModel::rowHeight(m_model->fontSize(), m_model->wrap(), preview, std::nullopt));
}

bool ConsoleCellDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // Only tool tip events are handled here; everything else goes to the base class.
    if (!event || event->type() != QEvent::ToolTip || !view) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString text = index.data(Qt::ToolTipRole).toString();
    if (text.isEmpty()) {
        QToolTip::hideText();
        return false;
    }
    // The cell's rectangle is passed along so that the tip disappears when the pointer leaves that
    // cell.
    QToolTip::showText(event->globalPos(), plainToolTipMarkup(text), view->viewport(), view->visualRect(index));
    return true;
}

// The header.

ConsoleHeaderView::ConsoleHeaderView(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

void ConsoleHeaderView::setDesignPalette(const DesignPalette &palette)
{
    m_palette = palette;
    viewport()->update();
}

QSize ConsoleHeaderView::sizeHint() const
{
    QSize size = QHeaderView::sizeHint();
    // The height follows the font that paintSection uses: a font 15 pixels high makes a heading of
    // 27.
    size.setHeight(QFontMetrics(OvTheme::systemFont(12, QFont::Medium)).height() + 12);
    return size;
}

void ConsoleHeaderView::paintEvent(QPaintEvent *event)
{
    {
        // This painter must be gone before the base class paints, because it opens its own on the
        // same viewport. The inner block ends it in time.
        QPainter painter(viewport());
        painter.fillRect(viewport()->rect(), designColor(m_palette.surface));
    }
    QHeaderView::paintEvent(event);
}

void ConsoleHeaderView::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    painter->save();
    painter->fillRect(rect, designColor(m_palette.surface));
    const QFont font = OvTheme::systemFont(12, QFont::Medium);
    painter->setFont(font);
    painter->setPen(designColor(m_palette.secondary));
    const QRect box = rect.adjusted(7, 4, -7, -4);
    // A header without a model paints an empty title.
    const QString title = model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(font).elidedText(title, Qt::ElideRight, box.width()));
    painter->restore();
}

// The table.

ConsoleTable::ConsoleTable(QWidget *parent)
    : QTableView(parent), m_model(new ConsoleTableModel(this)), m_header(new ConsoleHeaderView(this)),
      m_copy(new QAction(QStringLiteral("Copy"), this))
{
    setObjectName(QStringLiteral("console-table"));
    setHorizontalHeader(m_header);
    // setModel creates the selection model, so the selectionChanged connection further down has to
    // come after it.
    setModel(m_model);
    setItemDelegate(new ConsoleCellDelegate(m_model, this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setAlternatingRowColors(false);
    setShowGrid(false);
    setWordWrap(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    QHeaderView *rows = verticalHeader();
    rows->hide();
    // Allows small row heights that the style's own minimum might otherwise raise.
    rows->setMinimumSectionSize(1);
    // Fixed keeps the user from dragging row heights, while resizeSection in measureRows still
    // works.
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(ConsoleTableModel::rowHeight(12, false, nullptr, std::nullopt));

    m_header->setSectionsMovable(false);
    m_header->setSectionsClickable(false);
    m_header->setHighlightSections(false);
    m_header->setStretchLastSection(false);
    m_header->setMinimumSectionSize(65);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    setColumnWidth(ConsoleTableModel::timeColumn, 112);
    setColumnWidth(ConsoleTableModel::streamColumn, 155);
    setColumnWidth(ConsoleTableModel::textColumn, 650);

    m_copy->setShortcut(QKeySequence::Copy);
    // The shortcut applies only while the table itself has the focus, so other widgets in the
    // window keep their own copy command.
    m_copy->setShortcutContext(Qt::WidgetShortcut);
    addAction(m_copy);
    connect(m_copy, &QAction::triggered, this, [this] {
        if (m_inputs.copy) m_inputs.copy();
    });
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &ConsoleTable::scrollCheck);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &ConsoleTable::selectionFromTable);
    // Connected after the starting widths are set, so those calls do not trigger a refit.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int column, int, int) { columnResized(column); });
}

bool ConsoleTable::apply(const ConsoleTableInputs &inputs)
{
    // Stored before anything else, and even when no row changes, so the callbacks and the follow
    // flag are current for the next user action.
    m_inputs = inputs;
    m_applying = true;
    const DesignPalette &palette = inputs.dark ? DesignPalette::dark : DesignPalette::light;
    if (m_headerDark != inputs.dark) {
        applyPalette(inputs.dark);
        m_header->setDesignPalette(palette);
        m_headerDark = inputs.dark;
    }

    // A new height for every row only with a new text size; the rows made by the reset take it.
    const int plainHeight = ConsoleTableModel::rowHeight(inputs.fontSize, false, nullptr, std::nullopt);
    const bool reloaded = m_model->reload(inputs.records, inputs.fontSize, inputs.wrap, inputs.dark);
    if (reloaded) {
        if (verticalHeader()->defaultSectionSize() != plainHeight) verticalHeader()->setDefaultSectionSize(plainHeight);
        // Row heights must be settled before the scroll to the end below, which depends on the
        // total height.
        if (inputs.wrap) measureRows();
    }

    QList<int> wanted;
    const QList<qint64> &ids = m_model->ids();
    // Selected ids that are not on this page are passed over here. Because m_applying is set, the
    // smaller table selection is not sent back to the model.
    for (int row = 0; row < ids.size(); ++row) {
        if (inputs.selectedIDs.contains(ids.at(row))) wanted.push_back(row);
    }
    // Both lists are in ascending order, so a plain comparison tells whether the selection
    // differs; an equal one is left untouched.
    if (wanted != selectedRowNumbers()) selectRows(wanted);

    // Only reloaded rows cause a scroll. A call that changes just the selection leaves the view
    // where it is.
    if (reloaded && inputs.follow && m_model->rowCount() > 0) scrollToBottom();
    m_applying = false;
    return reloaded;
}

QList<int> ConsoleTable::selectedRowNumbers() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedRows()) rows.push_back(index.row());
    // selectedRows() promises no order, while apply compares with an ascending list and
    // selectionFromTable needs none.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ConsoleTable::selectRows(const QList<int> &rows)
{
    QItemSelection selection;
    const int last = ConsoleTableModel::columnTotal - 1;
    // Joins neighbouring rows into one range, which needs ascending input. Rows 2, 3, 4 and 7
    // become the ranges 2 to 4 and 7 to 7, which keeps a large selection down to few ranges.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype j = i;
        while (j + 1 < rows.size() && rows.at(j + 1) == rows.at(j) + 1) ++j;
        selection.select(m_model->index(rows.at(i), 0), m_model->index(rows.at(j), last));
        i = j + 1;
    }
    // Replaces the old selection in one step; an empty list therefore clears it.
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void ConsoleTable::selectionFromTable()
{
    if (m_applying) return;
    QSet<qint64> ids;
    const QList<qint64> &rowIDs = m_model->ids();
    for (int row : selectedRowNumbers()) {
        if (row < rowIDs.size()) ids.insert(rowIDs.at(row));
    }
    if (m_inputs.select) m_inputs.select(ids);
}

void ConsoleTable::scrollCheck()
{
    if (m_applying || !m_inputs.follow || m_model->rowCount() == 0) return;
    const QScrollBar *bar = verticalScrollBar();
    // Following ends when the user scrolls more than followSlack away from the end; smaller
    // offsets are tolerated. With a maximum of 1000 and a value of 900, the distance is 100.
    if (bar->maximum() - bar->value() > followSlack && m_inputs.stopFollowing) m_inputs.stopFollowing();
}

// A resized output column keeps the width the user gave it, but at least 200, and wrapped rows are
// measured again. A change to either other column refits the output column to the space left.
void ConsoleTable::columnResized(int column)
{
    if (column == ConsoleTableModel::textColumn) {
        if (!m_fitting && columnWidth(column) < 200) {
            // Setting the width calls this method again, and the flag keeps that inner call from
            // repeating the correction.
            m_fitting = true;
            setColumnWidth(column, 200);
            m_fitting = false;
        }
        if (m_model->wrap()) measureRows();
        return;
    }
    fitOutputColumn();
}

void ConsoleTable::fitOutputColumn()
{
    if (m_fitting) return;
    const int others = columnWidth(ConsoleTableModel::timeColumn) + columnWidth(ConsoleTableModel::streamColumn);
    // With the other columns at 112 and 155, a viewport of 900 leaves 633. A viewport of 400 would
    // leave 133, so 200 is used and the table scrolls sideways.
    const int wanted = std::max(200, viewport()->width() - others);
    if (columnWidth(ConsoleTableModel::textColumn) == wanted) return;
    // The flag marks the resize as the table's own. columnResized still runs for it, so wrapped
    // rows are measured at the new width.
    m_fitting = true;
    setColumnWidth(ConsoleTableModel::textColumn, wanted);
    m_fitting = false;
}

void ConsoleTable::measureRows()
{
    const int width = columnWidth(ConsoleTableModel::textColumn);
    const QStringList &previews = m_model->previews();
    QHeaderView *rows = verticalHeader();
    for (int row = 0; row < previews.size(); ++row) {
        const int height = ConsoleTableModel::rowHeight(m_model->fontSize(), true, &previews.at(row), width);
        // Sections that already have the right height are skipped, which avoids needless resize
        // signals and layout work.
        if (rows->sectionSize(row) != height) rows->resizeSection(row, height);
    }
}

void ConsoleTable::applyPalette(bool dark)
{
    const DesignPalette &palette = dark ? DesignPalette::dark : DesignPalette::light;
    QPalette colors = ovPalette(OvTheme{dark, false});
    colors.setColor(QPalette::Base, designColor(palette.canvas));
    colors.setColor(QPalette::Window, designColor(palette.canvas));
    setPalette(colors);
    // Makes the viewport fill its own background, so the area below the last row is painted too.
    viewport()->setAutoFillBackground(true);
}

void ConsoleTable::keyPressEvent(QKeyEvent *event)
{
    // The copy action answers the copy shortcut; the view must never put a cell on the clipboard itself.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ConsoleTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // Runs after the base class has handled the resize. It also replaces a width the user dragged
    // for the output column.
    fitOutputColumn();
}

} // namespace orvane
