#include "Orvane/ProjectDetails/DependencyList.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvHairline.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/Window/ElidedLabel.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>

namespace orvane {

namespace {

constexpr int listSide = 12;
constexpr int listEnd = 4;
constexpr int listCellSpacing = 12;
constexpr int listRowPadding = 4;
constexpr int listCaptionSpacing = 2;
constexpr int listRowLeast = 40;
constexpr int listHeadingAbove = 8;
constexpr int listHeadingBelow = 4;
constexpr int listPieceSpacing = 4;
constexpr int listStatusSymbol = 12;
// Lines this far outside the view are made too, so a short scroll shows made rows.
constexpr int listOverscan = 160;

QFont listNameFont() { return OvTheme::systemFont(13, QFont::Medium); }

void listTone(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QLabel *listLabel(const QString &text, const QFont &font, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// Hidden and nameless at once (nothing finds it any more), deleted by the event loop: one of its own
// signals may still be running.
void listRetire(QWidget *widget)
{
    if (!widget) return;
    widget->hide();
    widget->setObjectName(QString());
    for (QWidget *inner : widget->findChildren<QWidget *>()) inner->setObjectName(QString());
    widget->deleteLater();
}

bool sameListLine(const DependencyList::Entry &a, const DependencyList::Entry &b)
{
    return a.key == b.key && a.line == b.line && a.caption == b.caption;
}

QString listStatusText(bool held) { return held ? QStringLiteral("Held") : QStringLiteral("Couldn't check"); }

} // namespace

DependencyList::Metrics::Metrics()
    : caption(OvTheme::captionFont()), mono(OvTheme::monoMediumFont()), name(listNameFont()),
      rowBase(listRowPadding + name.height() + listRowPadding), captionLine(caption.lineSpacing()),
      heading(listHeadingAbove + caption.height() + listHeadingBelow)
{
}

DependencyList::DependencyList(Help help, Request request, QWidget *parent)
    : QWidget(parent), m_help(std::move(help)), m_request(std::move(request))
{
    setObjectName(QStringLiteral("project-dependency-list"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

DependencyList::~DependencyList() = default;

void DependencyList::setScrollArea(QScrollArea *area)
{
    if (m_area == area) return;
    if (m_area) {
        m_area->viewport()->removeEventFilter(this);
        disconnect(m_area->verticalScrollBar(), nullptr, this, nullptr);
    }
    m_area = area;
    if (m_area) {
        m_area->viewport()->installEventFilter(this);
        connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, &DependencyList::place);
    }
    place();
}

QStringList DependencyList::keys() const
{
    QStringList all;
    all.reserve(m_entries.size());
    for (const Entry &entry : m_entries) all.push_back(entry.key);
    return all;
}

QWidget *DependencyList::lineWidget(const QString &key) const
{
    const auto made = m_made.constFind(key);
    return made == m_made.cend() ? nullptr : made->widget;
}

QRect DependencyList::lineGeometry(const QString &key) const
{
    const auto found = m_index.constFind(key);
    if (found == m_index.cend() || size_t(*found) + 1 >= m_tops.size()) return {};
    const qsizetype index = *found;
    return QRect(listSide, m_tops[size_t(index)], std::max(0, width() - 2 * listSide), m_tops[size_t(index) + 1] - m_tops[size_t(index)]);
}

QStringList DependencyList::captionLines(const QString &caption, int width)
{
    const QFont &font = OvTheme::captionFont();
    const QFontMetrics metrics(font);
    if (caption.isEmpty()) return {};
    if (width <= 0) return {metrics.elidedText(caption, Qt::ElideRight, 0)};
    if (metrics.horizontalAdvance(caption) <= width) return {caption};
    QTextLayout layout(caption, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    const qsizetype end = first.textStart() + first.textLength();
    // What follows the first line: the second, cut at the end when it is longer still.
    const QString rest = caption.mid(end).trimmed();
    return {caption.left(end).trimmed(), metrics.elidedText(rest, Qt::ElideRight, width)};
}

// Measuring.

int DependencyList::updateCellWidth(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer) const
{
    if (!offer) return 0;
    const UpdateCellTexts texts = updateCellTexts(dependency, offer);
    QList<int> pieces;
    if (texts.update) pieces.push_back(OvButton::sizeFor(texts.update->label, QStringLiteral("arrow.up"), OvActionRole::secondary, true).width());
    if (texts.major) pieces.push_back(OvButton::sizeFor(QStringLiteral("Major ") + texts.major->label, {}, OvActionRole::quiet, true).width());
    if (texts.status != UpdateCellTexts::Status::none) {
        const QString label = listStatusText(texts.status == UpdateCellTexts::Status::held);
        pieces.push_back(OvSymbol::sideFor(listStatusSymbol) + listPieceSpacing + m_metrics.caption.horizontalAdvance(label));
    }
    int width = 0;
    for (int piece : pieces) width += piece;
    return width + std::max(0, int(pieces.size()) - 1) * listPieceSpacing;
}

DependencyList::Measure DependencyList::measure(const Entry &entry) const
{
    Measure measured;
    if (entry.line.kind != DependencyLine::Kind::row) return measured;
    const ProjectDependency &dependency = entry.line.dependency;
    if (!entry.caption.isEmpty()) measured.captionAdvance = m_metrics.caption.horizontalAdvance(entry.caption);
    const ResolvedVersionText resolved = resolvedVersionText(dependency);
    measured.versionWidth = (resolved.resolved ? m_metrics.mono : m_metrics.caption).horizontalAdvance(resolved.text);
    measured.updateWidth = updateCellWidth(dependency, entry.offer);
    return measured;
}

void DependencyList::measureColumns()
{
    int version = 0, update = 0;
    for (const Measure &measured : m_measures) {
        version = std::max(version, measured.versionWidth);
        update = std::max(update, measured.updateWidth);
    }
    m_versionWidth = version;
    m_updateWidth = m_showsUpdates ? update : 0;
}

int DependencyList::nameWidth() const
{
    const int columns = listCellSpacing + m_versionWidth + (m_showsUpdates ? listCellSpacing + m_updateWidth : 0);
    return std::max(0, width() - 2 * listSide - columns);
}

int DependencyList::lineHeight(qsizetype index, int names) const
{
    const Entry &entry = m_entries.at(index);
    switch (entry.line.kind) {
    case DependencyLine::Kind::divider: return 1;
    case DependencyLine::Kind::heading: return m_metrics.heading;
    case DependencyLine::Kind::row: break;
    }
    int lines = 0;
    if (!entry.caption.isEmpty()) lines = m_measures[size_t(index)].captionAdvance <= names ? 1 : 2;
    int height = m_metrics.rowBase;
    if (lines > 0) height += listCaptionSpacing + lines * m_metrics.captionLine;
    return std::max(listRowLeast, height);
}

void DependencyList::layOutLines()
{
    const int before = m_tops.empty() ? -1 : m_tops.back();
    m_tops.assign(size_t(m_entries.size()) + 1, 0);
    int y = listEnd;
    const int names = nameWidth();
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        m_tops[size_t(i)] = y;
        y += lineHeight(i, names);
    }
    m_tops.back() = y;
    m_laidOutWidth = width();
    if (y != before) updateGeometry();
}

QSize DependencyList::sizeHint() const
{
    const int total = m_tops.empty() ? 2 * listEnd : m_tops.back() + listEnd;
    const int columns = listCellSpacing + m_versionWidth + (m_showsUpdates ? listCellSpacing + m_updateWidth : 0);
    return QSize(2 * listSide + 240 + columns, total);
}

QSize DependencyList::minimumSizeHint() const
{
    return QSize(0, sizeHint().height());
}

// Entries.

void DependencyList::setEntries(QList<Entry> entries, bool showsUpdates, bool updating)
{
    std::vector<Measure> measures;
    measures.reserve(size_t(entries.size()));
    QHash<QString, qsizetype> index;
    index.reserve(entries.size());
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const Entry &entry = entries.at(i);
        index.insert(entry.key, i);
        const auto old = m_index.constFind(entry.key);
        if (old != m_index.cend() && sameListLine(m_entries.at(*old), entry)) {
            Measure kept = m_measures[size_t(*old)];
            if (m_entries.at(*old).offer != entry.offer && entry.line.kind == DependencyLine::Kind::row)
                kept.updateWidth = updateCellWidth(entry.line.dependency, entry.offer);
            measures.push_back(kept);
        } else {
            measures.push_back(measure(entry));
        }
    }
    // What is no longer listed, or listed otherwise, goes.
    for (auto made = m_made.begin(); made != m_made.end();) {
        const auto now = index.constFind(made.key());
        if (now == index.cend() || !sameListLine(made->entry, entries.at(*now))) {
            listRetire(made->widget);
            made = m_made.erase(made);
        } else {
            ++made;
        }
    }
    m_entries = std::move(entries);
    m_measures = std::move(measures);
    m_index = std::move(index);
    m_showsUpdates = showsUpdates;
    m_updating = updating;
    measureColumns();
    layOutLines();
    place();
}

void DependencyList::setOffers(const QMap<QString, DependencyOffer> &offers, bool showsUpdates, bool updating)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        Entry &entry = m_entries[i];
        if (entry.line.kind != DependencyLine::Kind::row) continue;
        const auto found = offers.constFind(entry.line.dependency.id);
        const std::optional<DependencyOffer> offer = found == offers.cend() ? std::nullopt : std::optional(*found);
        if (entry.offer == offer) continue;
        entry.offer = offer;
        m_measures[size_t(i)].updateWidth = updateCellWidth(entry.line.dependency, offer);
    }
    const int nameBefore = nameWidth();
    m_showsUpdates = showsUpdates;
    m_updating = updating;
    measureColumns();
    // The columns decide the captions' width, and so the rows' heights.
    if (nameWidth() != nameBefore) layOutLines();
    place();
}

void DependencyList::restyle()
{
    for (const Made &made : std::as_const(m_made)) listRetire(made.widget);
    m_made.clear();
    m_metrics = Metrics();
    m_measures.clear();
    for (const Entry &entry : std::as_const(m_entries)) m_measures.push_back(measure(entry));
    measureColumns();
    layOutLines();
    place();
    update();
}

// Placing.

void DependencyList::place()
{
    if (m_laidOutWidth != width()) layOutLines();
    qsizetype first = 0, last = m_entries.size(); // made: [first, last)
    QWidget *view = m_area ? m_area->viewport() : nullptr;
    if (view && view->isAncestorOf(this)) {
        const int top = mapFrom(view, QPoint(0, 0)).y() - listOverscan;
        const int bottom = top + view->height() + 2 * listOverscan;
        // The first line ending below the top, up to the first starting below the bottom.
        first = std::upper_bound(m_tops.begin() + 1, m_tops.end(), top) - (m_tops.begin() + 1);
        last = std::lower_bound(m_tops.begin(), m_tops.end() - 1, bottom) - m_tops.begin();
        first = std::min(first, m_entries.size());
        last = std::clamp(last, first, m_entries.size());
    }
    QWidget *focus = QApplication::focusWidget();
    for (auto made = m_made.begin(); made != m_made.end();) {
        const qsizetype index = m_index.value(made.key(), -1);
        const bool held = focus && made->widget->isAncestorOf(focus);
        if (index >= 0 && ((index >= first && index < last) || held)) {
            ++made;
            continue;
        }
        listRetire(made->widget);
        made = m_made.erase(made);
    }
    for (qsizetype i = first; i < last; ++i) make(i);
    // Rows kept for their focus are brought up to date too.
    for (auto made = m_made.begin(); made != m_made.end(); ++made) {
        const qsizetype index = m_index.value(made.key());
        if (index < first || index >= last) make(index);
    }
    for (auto made = m_made.begin(); made != m_made.end(); ++made) fit(*made, m_index.value(made.key()));
}

void DependencyList::make(qsizetype index)
{
    const Entry &entry = m_entries.at(index);
    auto found = m_made.find(entry.key);
    if (found != m_made.end()) {
        if (found->entry.offer != entry.offer) {
            found->entry.offer = entry.offer;
            refreshUpdateCell(*found);
        }
        return;
    }
    const OvTheme theme = OvTheme::current();
    Made made;
    made.entry = entry;
    if (entry.line.kind == DependencyLine::Kind::divider) {
        made.widget = new OvHairline(0.65, this);
    } else if (entry.line.kind == DependencyLine::Kind::heading) {
        QLabel *heading = listLabel(entry.line.title, OvTheme::captionFont(), this);
        heading->setContentsMargins(0, listHeadingAbove, 0, listHeadingBelow);
        heading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        listTone(heading, theme.secondary());
        setPlainToolTip(heading, entry.line.help.value_or(QString()));
        made.widget = heading;
    }
    if (made.widget) {
        made.widget->setObjectName(QStringLiteral("project-line-") + entry.key);
        made.widget->show();
        m_made.insert(entry.key, made);
        return;
    }

    ++m_rowsBuilt;
    const ProjectDependency &dependency = entry.line.dependency;
    auto *widget = new QWidget(this);
    made.widget = widget;
    widget->setObjectName(QStringLiteral("project-dependency-") + dependency.identity);
    auto *cells = new QHBoxLayout(widget);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(listCellSpacing);

    auto *nameCell = new QWidget(widget);
    made.nameCell = nameCell;
    auto *names = new QVBoxLayout(nameCell);
    names->setContentsMargins(0, listRowPadding, 0, listRowPadding);
    names->setSpacing(listCaptionSpacing);
    names->addStretch(1);
    auto *name = new ElidedLabel(QString(), Qt::ElideMiddle, nameCell);
    name->setObjectName(QStringLiteral("project-dependency-name"));
    name->setFont(listNameFont());
    name->setFullText(dependency.name);
    listTone(name, theme.text());
    names->addWidget(name);
    if (!entry.caption.isEmpty()) {
        // Set by the list at the width it is drawn at, so the row is as tall as its lines.
        QLabel *caption = listLabel(QString(), OvTheme::captionFont(), nameCell, QStringLiteral("project-dependency-caption"));
        caption->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        caption->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        listTone(caption, theme.secondary());
        names->addWidget(caption);
        made.caption = caption;
    }
    names->addStretch(1);
    if (m_help) setPlainToolTip(nameCell, m_help(dependency));
    cells->addWidget(nameCell, 1);

    const ResolvedVersionText resolved = resolvedVersionText(dependency);
    QLabel *version = listLabel(resolved.text, resolved.resolved ? OvTheme::monoMediumFont() : OvTheme::captionFont(), widget,
                                 QStringLiteral("project-dependency-version"));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    listTone(version, resolved.resolved ? theme.text() : theme.warning());
    if (resolved.resolved) version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (resolved.help) setPlainToolTip(version, *resolved.help);
    cells->addWidget(version);
    made.version = version;

    // The update cell is always made: whether rows show it is the list's choice, not the row's.
    made.update = makeUpdateCell(dependency, entry.offer, made);
    cells->addWidget(made.update);
    widget->show();
    m_made.insert(entry.key, made);
}

void DependencyList::fit(Made &made, qsizetype index)
{
    const int top = m_tops[size_t(index)];
    const int height = m_tops[size_t(index) + 1] - top;
    made.widget->setGeometry(listSide, top, std::max(0, width() - 2 * listSide), height);
    if (made.entry.line.kind != DependencyLine::Kind::row) return;
    made.version->setFixedWidth(m_versionWidth);
    made.update->setFixedWidth(m_updateWidth);
    made.update->setVisible(m_showsUpdates);
    for (QWidget *button : std::as_const(made.buttons)) button->setEnabled(!m_updating);
    if (made.caption) {
        const QStringList lines = captionLines(made.entry.caption, nameWidth());
        const QString text = lines.join(QLatin1Char('\n'));
        if (made.caption->text() != text) made.caption->setText(text);
        made.caption->setFixedHeight(int(lines.size()) * m_metrics.captionLine);
    }
}

QWidget *DependencyList::makeUpdateCell(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer, Made &made)
{
    const OvTheme theme = OvTheme::current();
    made.buttons.clear();
    auto *cell = new QWidget(made.widget);
    cell->setObjectName(QStringLiteral("project-dependency-update-cell"));
    auto *pieces = new QHBoxLayout(cell);
    pieces->setContentsMargins(0, 0, 0, 0);
    pieces->setSpacing(listPieceSpacing);
    const UpdateCellTexts texts = updateCellTexts(dependency, offer);
    if (texts.update) {
        auto *button = new OvButton(texts.update->label, OvActionRole::secondary, true, cell);
        button->setObjectName(QStringLiteral("project-update-") + dependency.identity);
        button->setSymbol(QStringLiteral("arrow.up"));
        button->setAccessibleName(texts.update->accessibleLabel);
        made.buttons.push_back(button);
        setPlainToolTip(button, texts.update->help);
        connect(button, &QAbstractButton::clicked, this, [this, dependency] {
            if (m_request) m_request(dependency, false);
        });
        pieces->addWidget(button);
    }
    if (texts.major) {
        auto *button = new OvButton(QStringLiteral("Major ") + texts.major->label, OvActionRole::quiet, true, cell);
        button->setObjectName(QStringLiteral("project-major-") + dependency.identity);
        button->setAccessibleName(texts.major->accessibleLabel);
        made.buttons.push_back(button);
        setPlainToolTip(button, texts.major->help);
        connect(button, &QAbstractButton::clicked, this, [this, dependency] {
            if (m_request) m_request(dependency, true);
        });
        pieces->addWidget(button);
    }
    if (texts.status != UpdateCellTexts::Status::none) {
        const bool held = texts.status == UpdateCellTexts::Status::held;
        auto *status = new QWidget(cell);
        status->setObjectName(held ? QStringLiteral("project-held-") + dependency.identity : QStringLiteral("project-unchecked-") + dependency.identity);
        auto *statusRow = new QHBoxLayout(status);
        statusRow->setContentsMargins(0, 0, 0, 0);
        statusRow->setSpacing(listPieceSpacing);
        statusRow->addWidget(new OvSymbolView(held ? QStringLiteral("lock.fill") : QStringLiteral("exclamationmark.triangle.fill"), listStatusSymbol,
                                              [held](const OvTheme &t) { return held ? t.secondary() : t.warning(); }, status));
        QLabel *label = listLabel(listStatusText(held), OvTheme::captionFont(), status, QStringLiteral("project-update-status-label"));
        listTone(label, held ? theme.secondary() : theme.warning());
        statusRow->addWidget(label);
        if (held) status->setAccessibleName(QStringLiteral("Update held"));
        setPlainToolTip(status, texts.statusHelp);
        pieces->addWidget(status);
    }
    pieces->addStretch(1);
    return cell;
}

void DependencyList::refreshUpdateCell(Made &made)
{
    QWidget *cell = makeUpdateCell(made.entry.line.dependency, made.entry.offer, made);
    delete made.widget->layout()->replaceWidget(made.update, cell);
    listRetire(made.update);
    made.update = cell;
    cell->show();
    ++m_updateCellsBuilt;
}

// Events.

void DependencyList::paintEvent(QPaintEvent *)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath plate;
    plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(plate, theme.canvas());
    painter.setPen(QPen(withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.65), 1));
    painter.drawPath(plate);
}

void DependencyList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (event->size().width() != event->oldSize().width()) layOutLines();
    place();
}

void DependencyList::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    place();
}

void DependencyList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

bool DependencyList::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QWidget::eventFilter(watched, event);
}

} // namespace orvane
