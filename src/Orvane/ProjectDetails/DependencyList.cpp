/*
 * Shows a long list of dependency rows, headings and dividers while keeping widgets only for lines
 * near the scroll area's view, plus a row that holds the focus. setLines() and setOffers() take in
 * the data, layOutLines() adds up line heights into m_tops, and place() picks the lines in view,
 * measures them, makes or retires widgets and fits them. Rows not in view start with estimated
 * widths and are measured in batches by a timer. Column widths are shared by all rows, so one
 * wider cell can rewrap captions and change heights throughout the list.
 */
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
#include <QtGui/QPaintEvent>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {

// These distances are used twice: in the arithmetic that predicts heights and widths, and in the
// layouts that make() and makeUpdateCell() build. Both must use the same values, or the widgets no
// longer fit the space reserved for them.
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

// Sets three text roles because labels, text views and buttons read their colour from different
// ones.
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
    // Names and captions come from data, so anything that looks like markup is shown as written.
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
    // The inner names are cleared as well, so a lookup by name can't return a piece of a retired
    // row in place of its successor.
    for (QWidget *inner : widget->findChildren<QWidget *>()) inner->setObjectName(QString());
    widget->deleteLater();
}

// The one source of these words, for the cell that is drawn and for the width measured for it.
QString listStatusText(bool held) { return held ? QStringLiteral("Held") : QStringLiteral("Couldn't check"); }

} // namespace

// rowBase, captionLine and heading are computed from name and caption. C++ initializes members in
// the order of their declaration, so the two font metrics must stay declared before them.
DependencyList::Metrics::Metrics()
    : caption(OvTheme::captionFont()), mono(OvTheme::monoMediumFont()), name(listNameFont()),
      rowBase(listRowPadding + name.height() + listRowPadding), captionLine(caption.lineSpacing()),
      heading(listHeadingAbove + caption.height() + listHeadingBelow),
      notResolved(int(std::ceil(QFontMetricsF(OvTheme::captionFont()).horizontalAdvance(QStringLiteral("Not resolved")))))
{
}

DependencyList::DependencyList(Text caption, Text help, Request request, QWidget *parent)
    : QWidget(parent), m_caption(std::move(caption)), m_help(std::move(help)), m_request(std::move(request))
{
    setObjectName(QStringLiteral("project-dependency-list"));
    // The vertical policy is fixed, so the height comes from sizeHint(), which layOutLines()
    // renews through updateGeometry().
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_measuring.setObjectName(QStringLiteral("project-dependency-measuring"));
    m_measuring.setSingleShot(true);
    connect(&m_measuring, &QTimer::timeout, this, &DependencyList::measureSome);
}

DependencyList::~DependencyList() = default;

// Passing null detaches the list from its area; place() then finds no view and keeps no line but
// one that holds the focus. The old area's filter and scroll connection are removed first, so it
// no longer triggers placing.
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

QStringList DependencyList::keys() const { return dependencyLineKeys(m_lines, m_dependencies); }

// The key identifies a line's widget in m_made across calls of setLines(), so it is built from ids
// and titles and not from the line's position.
QString DependencyList::keyOf(qsizetype line) const
{
    const DependencyLinePlace &place = m_lines.at(line);
    if (place.kind == DependencyLine::Kind::row) return m_dependencies.at(place.index).id;
    if (place.kind == DependencyLine::Kind::divider) return QStringLiteral("divider:") + m_dependencies.at(place.index).id;
    // Headings of one title are told apart by their place among them, as dependencyLineKeys does.
    int repeat = 1;
    for (qsizetype i = 0; i < line; ++i)
        if (m_lines.at(i).kind == DependencyLine::Kind::heading && m_lines.at(i).title == place.title) ++repeat;
    const QString id = QStringLiteral("heading:") + place.title;
    // The first heading "Tools" has the key "heading:Tools", the third has "heading:Tools#3".
    return repeat == 1 ? id : id + QLatin1Char('#') + QString::number(repeat);
}

// Null for a line that has no widget at the moment, which is normal for lines out of view.
QWidget *DependencyList::lineWidget(const QString &key) const
{
    const auto made = m_made.constFind(key);
    return made == m_made.cend() ? nullptr : made->widget;
}

// Read from m_tops and not from a widget, so it also answers for lines that aren't made. An
// unknown key gives an empty rectangle.
QRect DependencyList::lineGeometry(const QString &key) const
{
    const qsizetype line = keys().indexOf(key);
    // A line's bottom is the next entry's top, so the entry after the line must exist too.
    if (line < 0 || size_t(line) + 1 >= m_tops.size()) return {};
    return QRect(listSide, m_tops[size_t(line)], std::max(0, width() - 2 * listSide), m_tops[size_t(line) + 1] - m_tops[size_t(line)]);
}

// Splits a caption into at most two lines, each no wider than the width where there is room at
// all. An empty caption or a limit below 1 gives no lines, and a caption that fits gives one
// whatever the limit.
QStringList DependencyList::captionLines(const QString &caption, int width, int limit)
{
    const QFont &font = OvTheme::captionFont();
    const QFontMetrics metrics(font);
    if (caption.isEmpty() || limit < 1) return {};
    if (metrics.horizontalAdvance(caption) <= width) return {caption};
    if (limit == 1 || width <= 0) return {metrics.elidedText(caption, Qt::ElideRight, std::max(0, width))};
    QTextLayout layout(caption, font);
    QTextOption option;
    // A single word longer than the width is broken inside, so the first line keeps to the width
    // even without a space to break at.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    first.setLineWidth(width);
    layout.endLayout();
    // Only one line was laid out, so its end is where the rest of the caption begins.
    const qsizetype end = first.textStart() + first.textLength();
    // What follows the first line: the second, cut at its end when it is longer still.
    return {caption.left(end).trimmed(), metrics.elidedText(caption.mid(end).trimmed(), Qt::ElideRight, width)};
}

// Measuring.

const QHash<QString, qsizetype> &DependencyList::positions()
{
    // Built at the first need and kept until setLines() takes in different dependencies or
    // captions.
    if (!m_positions) m_positions = dependencyPositions(m_dependencies);
    return *m_positions;
}

std::optional<DependencyOffer> DependencyList::offerOf(qsizetype dependency) const
{
    // m_positions is set whenever m_offers isn't empty, because setOffers() calls positions()
    // before it stores offers. This method is const and depends on that: without positions it
    // would report no offer.
    if (m_offers.isEmpty()) return std::nullopt;
    const QString &id = m_dependencies.at(dependency).id;
    const auto found = m_offers.constFind(id);
    if (found == m_offers.cend()) return std::nullopt;
    // Of two dependencies with one id, the first has the offer.
    return m_positions && m_positions->value(id, -1) == dependency ? std::optional(*found) : std::nullopt;
}

// A cheap width for rows that may never come into view; measure() later replaces it with the exact
// one from versionWidth().
int DependencyList::estimatedVersionWidth(const ProjectDependency &dependency)
{
    const ResolvedVersionText resolved = resolvedVersionText(dependency);
    if (!resolved.resolved) return m_metrics.notResolved;
    // The monospaced font needs no shaping: the characters' advances add up, unrounded, to about the
    // text's width. Rows are measured exactly before they are made.
    qreal width = 0;
    for (const QChar c : resolved.text) {
        const char16_t code = c.unicode();
        // A reference into the cache, so the assignment below also stores the advance for later
        // texts. A value of 0 means the character hasn't been measured yet.
        qreal &advance = code < m_metrics.asciiAdvances.size() ? m_metrics.asciiAdvances[code] : m_metrics.otherAdvances[code];
        if (advance <= 0) advance = QFontMetricsF(OvTheme::monoMediumFont()).horizontalAdvance(c);
        width += advance;
    }
    // Rounded up with a pixel to spare: a sum of 41.2 gives 43.
    return int(std::ceil(width)) + 1;
}

// The exact width, kept by text, so dependencies at the same version share one measurement.
// Building a new Metrics in restyle() empties this cache.
int DependencyList::versionWidth(const ProjectDependency &dependency)
{
    const ResolvedVersionText resolved = resolvedVersionText(dependency);
    if (!resolved.resolved) return m_metrics.notResolved;
    auto known = m_metrics.versionWidths.constFind(resolved.text);
    if (known == m_metrics.versionWidths.cend()) {
        // The whole text as the label draws it: its advance, or its ink where a glyph reaches further.
        const QFontMetricsF metrics(OvTheme::monoMediumFont());
        const qreal width = std::max(metrics.horizontalAdvance(resolved.text), metrics.boundingRect(resolved.text).right());
        known = m_metrics.versionWidths.insert(resolved.text, int(std::ceil(width)));
    }
    return *known;
}

// Predicts the width of what makeUpdateCell() builds, without making widgets. The two must agree
// on pieces, labels, symbols and spacing, or the column cuts its cells.
int DependencyList::updateCellWidth(const std::optional<DependencyOffer> &offer) const
{
    if (!offer) return 0;
    // Offers share a few labels: each is measured once.
    const UpdateCellLabels labels = updateCellLabels(*offer);
    // The prefix in the key keeps apart pieces that share a label but are drawn differently: an
    // update and a major update to the same version have different widths. The measuring function
    // runs only when the key is new.
    const auto piece = [this](const QString &key, const std::function<int()> &measure) {
        auto known = m_metrics.pieceWidths.constFind(key);
        if (known == m_metrics.pieceWidths.cend()) known = m_metrics.pieceWidths.insert(key, measure());
        return *known;
    };
    QList<int> pieces;
    if (labels.update)
        pieces.push_back(piece(QStringLiteral("update:") + *labels.update, [&] {
            return OvButton::sizeFor(*labels.update, QStringLiteral("arrow.up"), OvActionRole::secondary, true).width();
        }));
    if (labels.major)
        pieces.push_back(piece(QStringLiteral("major:") + *labels.major, [&] {
            return OvButton::sizeFor(QStringLiteral("Major ") + *labels.major, {}, OvActionRole::quiet, true).width();
        }));
    if (labels.status != UpdateCellTexts::Status::none) {
        const QString label = listStatusText(labels.status == UpdateCellTexts::Status::held);
        pieces.push_back(piece(QStringLiteral("status:") + label,
                               [&] { return OvSymbol::sideFor(listStatusSymbol) + listPieceSpacing + m_metrics.caption.horizontalAdvance(label); }));
    }
    int width = 0;
    for (int piece : pieces) width += piece;
    // Pieces 60 and 50 wide need 60 + 50 + 4 = 114. With no pieces the count minus one is raised
    // to 0, so the width is 0.
    return width + std::max(0, int(pieces.size()) - 1) * listPieceSpacing;
}

// Does the exact measuring of one dependency, once. m_captionAdvance is the mark for it: -1 is not
// measured, 0 is no caption, and anything above is the caption's width on one line.
void DependencyList::measure(qsizetype dependency)
{
    int &advance = m_captionAdvance[size_t(dependency)];
    if (advance >= 0) return;
    const QString caption = m_caption ? m_caption(m_dependencies.at(dependency)) : QString();
    // A caption whose text has no advance still counts as 1, since 0 would say that there is no
    // caption.
    advance = caption.isEmpty() ? 0 : std::max(1, m_metrics.caption.horizontalAdvance(caption));
    m_versionWidths[size_t(dependency)] = versionWidth(m_dependencies.at(dependency));
    // Only a width marked -1 is pending; setOffers() has already settled the others.
    if (m_updateWidths[size_t(dependency)] < 0) m_updateWidths[size_t(dependency)] = updateCellWidth(offerOf(dependency));
    // m_unmeasured counts only dependencies that have a row in the present lines, so measuring one
    // without a row must not lower it.
    if (m_rowLine[size_t(dependency)] >= 0) --m_unmeasured;
}

// Decides how many caption lines a row gets at a given name width. An advance of 300 needs two
// lines at 240 and one at 300.
int DependencyList::captionLimit(qsizetype dependency, int names) const
{
    const int advance = m_captionAdvance[size_t(dependency)];
    // A row not measured yet is guessed to have a caption of one line.
    if (advance < 0) return 1;
    if (advance == 0) return 0;
    return advance <= names ? 1 : 2;
}

// Each column is as wide as its widest cell among the rows in the present lines; dependencies
// without a row don't count. Starting from 0 leaves out update widths still pending at -1, so the
// column can widen as rows are measured.
void DependencyList::measureColumns()
{
    int version = 0, update = 0;
    for (const DependencyLinePlace &line : std::as_const(m_lines)) {
        if (line.kind != DependencyLine::Kind::row) continue;
        version = std::max(version, m_versionWidths[size_t(line.index)]);
        update = std::max(update, m_updateWidths[size_t(line.index)]);
    }
    m_versionWidth = version;
    m_updateWidth = m_showsUpdates ? update : 0;
}

// What the other columns leave for names and captions. With a width of 600, versions of 80 and
// updates of 100, the columns take 12 + 80 + 12 + 100 = 204 and the names get 600 - 24 - 204 =
// 372. Without the update column they get 484.
int DependencyList::nameWidth() const
{
    const int columns = listCellSpacing + m_versionWidth + (m_showsUpdates ? listCellSpacing + m_updateWidth : 0);
    return std::max(0, width() - 2 * listSide - columns);
}

// With a rowBase of 24 and caption lines of 15, a row without a caption gets the least height of
// 40, one caption line gives 24 + 2 + 15 = 41 and two give 56.
int DependencyList::lineHeight(qsizetype line, int names) const
{
    const DependencyLinePlace &place = m_lines.at(line);
    switch (place.kind) {
    case DependencyLine::Kind::divider: return 1;
    case DependencyLine::Kind::heading: return m_metrics.heading;
    case DependencyLine::Kind::row: break;
    }
    const int lines = captionLimit(place.index, names);
    int height = m_metrics.rowBase;
    if (lines > 0) height += listCaptionSpacing + lines * m_metrics.captionLine;
    return std::max(listRowLeast, height);
}

// Fills m_tops with one entry more than there are lines, so line i reaches from m_tops[i] to
// m_tops[i + 1]. Heights of 41, 1 and 40 give 4, 45, 46 and 86. Column widths must be up to date
// before the call, because the name width decides how captions wrap.
void DependencyList::layOutLines()
{
    const int before = m_tops.empty() ? -1 : m_tops.back();
    m_tops.resize(size_t(m_lines.size()) + 1);
    int y = listEnd;
    const int names = nameWidth();
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        m_tops[size_t(i)] = y;
        y += lineHeight(i, names);
    }
    m_tops.back() = y;
    // place() compares this with the current width to notice that the tops are stale.
    m_laidOutWidth = width();
    // The surrounding layout is told only when the total height changes, which spares it needless
    // work while rows are measured.
    if (y != before) updateGeometry();
}

// A zero timeout fires once the event loop has dealt with what is waiting, so input isn't held up.
// Nothing starts once every row is measured.
void DependencyList::measureLater()
{
    if (m_unmeasured > 0 && !m_measuring.isActive()) m_measuring.start(0);
}

// Measures a limited batch and then returns to the event loop, which keeps the window responsive
// on long lists. m_measureFrom remembers where to go on; rows that place() measured in the
// meantime are passed over.
void DependencyList::measureSome()
{
    int measured = 0;
    for (; m_measureFrom < m_lines.size() && measured < measuredPerTurn; ++m_measureFrom) {
        const DependencyLinePlace &line = m_lines.at(m_measureFrom);
        if (line.kind != DependencyLine::Kind::row || m_captionAdvance[size_t(line.index)] >= 0) continue;
        measure(line.index);
        ++measured;
    }
    // Exact widths replace estimates here, so columns, heights and widgets are brought up to date
    // in that order, each needing the one before.
    if (measured > 0) {
        measureColumns();
        layOutLines();
        place();
    }
    measureLater();
}

// The inverse of nameWidth(): with the same columns of 204, names of 372 need 24 + 372 + 204 =
// 600.
int DependencyList::widthFor(int names) const
{
    return 2 * listSide + names + listCellSpacing + m_versionWidth + (m_showsUpdates ? listCellSpacing + m_updateWidth : 0);
}

QSize DependencyList::sizeHint() const
{
    // m_tops ends at the bottom of the last line, so the margin below is added here. Before the
    // first layout only the two margins count, 8 in all.
    const int total = m_tops.empty() ? 2 * listEnd : m_tops.back() + listEnd;
    return QSize(widthFor(240), total);
}

QSize DependencyList::minimumSizeHint() const
{
    // The width may shrink to nothing, so a wide version column doesn't force the pane wider; the
    // height is kept whole because the scroll area does the scrolling.
    return QSize(0, sizeHint().height());
}

// Lines and offers.

void DependencyList::setLines(const QList<ProjectDependency> &dependencies, QList<DependencyLinePlace> lines,
                              const QMap<QString, DependencyOffer> &offers, bool showsUpdates, bool updating, bool captionsChanged,
                              const QHash<QString, qsizetype> &positions)
{
    // Lists that share their data are recognized by pointer and size, which spares comparing
    // thousands of dependencies one by one.
    const bool sameDependencies =
        (dependencies.constData() == m_dependencies.constData() && dependencies.size() == m_dependencies.size()) || dependencies == m_dependencies;
    // Captions come from a callback and can change while the dependencies stay equal, so the
    // caller has to say so; otherwise the old measurements and widgets would be kept.
    const bool kept = sameDependencies && !captionsChanged;
    if (!kept) {
        m_dependencies = dependencies;
        const size_t count = size_t(dependencies.size());
        m_captionAdvance.assign(count, -1);
        m_versionWidths.assign(count, -1);
        m_updateWidths.assign(count, 0);
        // With no old offers left, the setOffers() call below treats each offer as new and sets
        // its width again.
        m_offers.clear();
        m_positions.reset();
    }
    // Equal dependencies have equal positions.
    if (!m_positions && !positions.isEmpty()) m_positions = positions;
    m_lines = std::move(lines);
    // -1 marks a dependency that has no row in these lines, for instance one that has been left
    // out of them.
    m_rowLine.assign(size_t(m_dependencies.size()), -1);
    m_unmeasured = 0;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const DependencyLinePlace &line = m_lines.at(i);
        if (line.kind != DependencyLine::Kind::row) continue;
        const size_t dependency = size_t(line.index);
        m_rowLine[dependency] = i;
        // An estimate is enough to give the version column a width before any row is measured. A
        // width already known is kept, even for rows that come back.
        if (m_versionWidths[dependency] < 0) m_versionWidths[dependency] = estimatedVersionWidth(m_dependencies.at(line.index));
        if (m_captionAdvance[dependency] < 0) ++m_unmeasured;
    }
    // Widgets of lines that stay keep their place in the list; the others go.
    for (auto made = m_made.begin(); made != m_made.end();) {
        // A widget survives only if it finds its line again below. When the data changed none
        // does, since the stored line indexes refer to the old list.
        made->at = -1;
        if (kept) {
            if (made->line.kind == DependencyLine::Kind::row) {
                // Rows are found directly through m_rowLine; headings and dividers have no such
                // index and are searched for.
                made->at = m_rowLine[size_t(made->line.index)];
            } else {
                for (qsizetype i = 0; i < m_lines.size() && made->at < 0; ++i)
                    if (m_lines.at(i) == made->line && keyOf(i) == made.key()) made->at = i;
            }
        }
        if (made->at >= 0) {
            ++made;
        } else {
            listRetire(made->widget);
            made = m_made.erase(made);
        }
    }
    // Measuring starts again at the top: the lines may be in a new order, and measured rows are
    // skipped quickly.
    m_measureFrom = 0;
    setOffers(offers, showsUpdates, updating);
    layOutLines();
    place();
    measureLater();
}

void DependencyList::setOffers(const QMap<QString, DependencyOffer> &offers, bool showsUpdates, bool updating)
{
    // The offers as they were and as they are, walked side by side in their order (both are sorted by
    // id): a batch of four changes four cells. Kept as the model's own map, not copied.
    if (!m_offers.isSharedWith(offers) && (!offers.isEmpty() || !m_offers.isEmpty())) {
        // Building the positions here is also what offerOf() relies on later.
        const QHash<QString, qsizetype> &ids = positions();
        const auto changed = [&](const QString &id, const DependencyOffer *offer) {
            const auto position = ids.constFind(id);
            // An offer for a dependency that isn't in the list has no cell to change.
            if (position == ids.cend()) return;
            const size_t index = size_t(*position);
            // A row not measured yet has its cell measured with it (10,000 offers come at once to a
            // pane made over a project already checked).
            m_updateWidths[index] = !offer ? 0 : m_captionAdvance[index] >= 0 ? updateCellWidth(*offer) : -1;
        };
        // With a and b before and b and c now, a loses its offer and gets width 0, b is only
        // compared, and c gets a new width or is marked as pending.
        auto before = m_offers.cbegin(), now = offers.cbegin();
        while (before != m_offers.cend() || now != offers.cend()) {
            if (now == offers.cend() || (before != m_offers.cend() && before.key() < now.key())) {
                changed(before.key(), nullptr);
                ++before;
            } else if (before == m_offers.cend() || now.key() < before.key()) {
                changed(now.key(), &*now);
                ++now;
            } else {
                if (!(*before == *now)) changed(now.key(), &*now);
                ++before;
                ++now;
            }
        }
        // Replaced only after the walk, which reads the old map to its end.
        m_offers = offers;
    }
    // Taken before the flag and the columns change, since nameWidth() reads both; the comparison
    // below needs the old value.
    const int names = nameWidth();
    m_showsUpdates = showsUpdates;
    m_updating = updating;
    measureColumns();
    // The columns decide the captions' width, and so the rows' heights.
    if (nameWidth() != names) layOutLines();
    place();
}

// For a change of fonts or colours: widgets carry the old ones, so all of them are retired,
// focused or not, and every measurement is renewed. Lines, dependencies and offers stay as they
// are.
void DependencyList::restyle()
{
    for (const Made &made : std::as_const(m_made)) listRetire(made.widget);
    m_made.clear();
    m_metrics = Metrics();
    for (qsizetype i = 0; i < m_dependencies.size(); ++i) {
        m_captionAdvance[size_t(i)] = -1;
        // A width still at -1 belongs to a dependency that hasn't had a row yet, so it is left for
        // setLines() to estimate.
        if (m_versionWidths[size_t(i)] >= 0) m_versionWidths[size_t(i)] = estimatedVersionWidth(m_dependencies.at(i));
        // Pending where there is an offer, so the cell is measured together with its row.
        m_updateWidths[size_t(i)] = offerOf(i) ? -1 : 0;
    }
    m_unmeasured = 0;
    // Every caption was just reset, so each row in the lines counts as unmeasured.
    for (const DependencyLinePlace &line : std::as_const(m_lines)) m_unmeasured += line.kind == DependencyLine::Kind::row;
    m_measureFrom = 0;
    measureColumns();
    layOutLines();
    place();
    measureLater();
    update();
}

// Placing.

void DependencyList::place()
{
    // The tops must fit the current width before lines are looked up in them, since a resize can
    // change how captions wrap.
    if (m_laidOutWidth != width()) layOutLines();
    // A list none of whose lines is made yet (new lines, a pane just shown) makes them in the next turn
    // of the event loop, which comes before the painting: the drawing that gave it its lines ends sooner.
    if (m_made.isEmpty() && !m_lines.isEmpty() && !m_placingLater) {
        // Several calls within one turn lead to a single queued one.
        if (!m_placeLater) {
            m_placeLater = true;
            QMetaObject::invokeMethod(this, [this] {
                m_placeLater = false;
                // Lets the queued call past the test above, which would otherwise put the work off
                // again and again.
                m_placingLater = true;
                place();
                m_placingLater = false;
            }, Qt::QueuedConnection);
        }
        return;
    }
    qsizetype first = 0, last = m_lines.size(); // made: [first, last)
    QWidget *view = m_area ? m_area->viewport() : nullptr;
    const bool inView = view && view->isAncestorOf(this);
    // The rows in view are measured before they are made; their heights may move the others.
    // Outside its scroll area (a pane not laid out yet) no line is made: 10,000 widgets would be.
    if (!inView) first = last = 0;
    // Measured rows can change height and bring other lines into view, so the range is looked up
    // again. The rounds end as soon as nothing new was measured, and after three at the latest.
    for (int round = 0; round < 3; ++round) {
        if (inView) {
            // The view's top in the list's own coordinates. Scrolled by 1000 with a view 600 high,
            // this gives 1000 - 160 = 840 and a bottom of 840 + 600 + 320 = 1760.
            const int top = mapFrom(view, QPoint(0, 0)).y() - listOverscan;
            const int bottom = top + view->height() + 2 * listOverscan;
            // The first line ending below the top, up to the first starting below the bottom.
            first = std::upper_bound(m_tops.begin() + 1, m_tops.end(), top) - (m_tops.begin() + 1);
            last = std::lower_bound(m_tops.begin(), m_tops.end() - 1, bottom) - m_tops.begin();
            first = std::min(first, m_lines.size());
            last = std::clamp(last, first, m_lines.size());
        }
        bool measured = false;
        for (qsizetype i = first; i < last; ++i) {
            const DependencyLinePlace &line = m_lines.at(i);
            if (line.kind != DependencyLine::Kind::row || m_captionAdvance[size_t(line.index)] >= 0) continue;
            measure(line.index);
            measured = true;
        }
        if (!measured) break;
        measureColumns();
        layOutLines();
    }
    QWidget *focus = QApplication::focusWidget();
    for (auto made = m_made.begin(); made != m_made.end();) {
        // Retiring the row that holds the focus would take the focus away from the user as the
        // list scrolls, so that row stays though it is out of view.
        const bool held = focus && made->widget->isAncestorOf(focus);
        if ((made->at >= first && made->at < last) || held) {
            ++made;
            continue;
        }
        listRetire(made->widget);
        made = m_made.erase(made);
    }
    for (qsizetype i = first; i < last; ++i) make(i);
    // Rows kept for their focus are brought up to date too.
    for (auto made = m_made.begin(); made != m_made.end(); ++made) {
        // Such a line already has its entry, so make() only refreshes it and inserts nothing; the
        // iterator stays valid.
        if (made->at < first || made->at >= last) make(made->at);
    }
    // Comes last because it needs the final tops and column widths.
    for (auto made = m_made.begin(); made != m_made.end(); ++made) fit(*made);
}

// Brings the line's widget up to date if there is one and builds it otherwise. The new widget has
// no position yet; fit() gives it one.
void DependencyList::make(qsizetype index)
{
    const DependencyLinePlace &line = m_lines.at(index);
    const QString key = keyOf(index);
    auto found = m_made.find(key);
    if (found != m_made.end()) {
        if (line.kind == DependencyLine::Kind::row) {
            measure(line.index);
            const std::optional<DependencyOffer> offer = offerOf(line.index);
            // While a row's widget lives, its offer is the only content that can change:
            // setLines() retires the rows when dependencies or captions do.
            if (found->offer != offer) {
                found->offer = offer;
                refreshUpdateCell(*found);
            }
        }
        return;
    }
    const OvTheme theme = OvTheme::current();
    Made made;
    made.line = line;
    made.at = index;
    if (line.kind == DependencyLine::Kind::divider) {
        made.widget = new OvHairline(0.65, this);
    } else if (line.kind == DependencyLine::Kind::heading) {
        QLabel *heading = listLabel(line.title, OvTheme::captionFont(), this);
        // The same distances that Metrics adds into the heading's height.
        heading->setContentsMargins(0, listHeadingAbove, 0, listHeadingBelow);
        heading->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        listTone(heading, theme.secondary());
        setPlainToolTip(heading, line.help.value_or(QString()));
        made.widget = heading;
    }
    // Headings and dividers are complete at this point; the rest builds a row.
    if (made.widget) {
        made.widget->setObjectName(QStringLiteral("project-line-") + key);
        made.widget->show();
        m_made.insert(key, made);
        return;
    }

    ++m_rowsBuilt;
    measure(line.index);
    const ProjectDependency &dependency = m_dependencies.at(line.index);
    made.offer = offerOf(line.index);
    // The whole text is kept, because fit() wraps it afresh whenever the width changes.
    made.captionText = m_caption ? m_caption(dependency) : QString();
    auto *widget = new QWidget(this);
    made.widget = widget;
    widget->setObjectName(QStringLiteral("project-dependency-") + dependency.identity);
    auto *cells = new QHBoxLayout(widget);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(listCellSpacing);

    auto *nameCell = new QWidget(widget);
    auto *names = new QVBoxLayout(nameCell);
    names->setContentsMargins(0, listRowPadding, 0, listRowPadding);
    names->setSpacing(listCaptionSpacing);
    // Together with the stretch below, this centres the name and caption in a row that is taller
    // than they need.
    names->addStretch(1);
    auto *name = new ElidedLabel(QString(), Qt::ElideMiddle, nameCell);
    name->setObjectName(QStringLiteral("project-dependency-name"));
    name->setFont(listNameFont());
    name->setFullText(dependency.name);
    listTone(name, theme.text());
    names->addWidget(name);
    if (!made.captionText.isEmpty()) {
        // Set by the list at the width it is drawn at, so the row is as tall as its lines.
        QLabel *caption = listLabel(QString(), OvTheme::captionFont(), nameCell, QStringLiteral("project-dependency-caption"));
        // Ignoring the text's own width keeps a long caption from pushing the name cell beyond
        // what nameWidth() computed.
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
    made.update = makeUpdateCell(dependency, made.offer, made);
    cells->addWidget(made.update);
    widget->show();
    m_made.insert(key, made);
}

void DependencyList::fit(Made &made)
{
    const int top = m_tops[size_t(made.at)];
    const int height = m_tops[size_t(made.at) + 1] - top;
    made.widget->setGeometry(listSide, top, std::max(0, width() - 2 * listSide), height);
    if (made.line.kind != DependencyLine::Kind::row) return;
    // The rows have separate layouts, so the shared fixed widths are what lines up their columns.
    made.version->setFixedWidth(m_versionWidth);
    made.update->setFixedWidth(m_updateWidth);
    made.update->setVisible(m_showsUpdates);
    for (QWidget *button : std::as_const(made.buttons)) button->setEnabled(!m_updating);
    if (made.caption) {
        const int names = nameWidth();
        // Uses the same limit as lineHeight(), so the text fits the height reserved for the row.
        const QStringList lines = captionLines(made.captionText, names, captionLimit(made.line.index, names));
        const QString text = lines.join(QLatin1Char('\n'));
        // Setting a text makes the label lay itself out again, so an unchanged one is left alone.
        if (made.caption->text() != text) made.caption->setText(text);
        made.caption->setFixedHeight(int(lines.size()) * m_metrics.captionLine);
    }
}

// Builds a cell for the row without putting it into the layout; make() adds it and
// refreshUpdateCell() swaps it in. It also fills the row's list of buttons, which fit() enables or
// disables.
QWidget *DependencyList::makeUpdateCell(const ProjectDependency &dependency, const std::optional<DependencyOffer> &offer, Made &made)
{
    const OvTheme theme = OvTheme::current();
    // The earlier buttons belong to the cell being replaced and must not be touched by fit() any
    // more.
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
        // The dependency is captured by value, so a click doesn't depend on an index into a list
        // that may have changed. The flag is false for the plain update and true for the major
        // one.
        connect(button, &QAbstractButton::clicked, this, [this, dependency] {
            if (m_request) m_request(dependency, false);
        });
        pieces->addWidget(button);
    }
    if (texts.major) {
        // updateCellWidth() measures with the same prefix; a change to one needs the other.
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
    // Keeps the pieces at the left when another row makes the column wider than this cell needs.
    pieces->addStretch(1);
    return cell;
}

void DependencyList::refreshUpdateCell(Made &made)
{
    QWidget *cell = makeUpdateCell(m_dependencies.at(made.line.index), made.offer, made);
    // replaceWidget() hands back the layout item of the old cell, which the caller must delete.
    // The old widget itself is not deleted by that and is retired next.
    delete made.widget->layout()->replaceWidget(made.update, cell);
    listRetire(made.update);
    made.update = cell;
    // A child added to a parent that is already visible stays hidden until it is shown.
    cell->show();
    ++m_updateCellsBuilt;
}

// Events.

void DependencyList::paintEvent(QPaintEvent *event)
{
    const OvTheme theme = OvTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A list of 10,000 is 400,000 high: the plate is drawn only a little beyond what is painted, so
    // the corners it gets there stay outside the clip.
    const int reach = 24;
    // Half a pixel inwards, so the one-pixel border lies wholly inside the widget.
    QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Painting from y 5000 to 5099 draws a plate from 4976 to 5123. The reach must stay above the
    // corner radius of 12, or round corners would show in the middle of the list.
    bounds.setTop(std::max<qreal>(bounds.top(), event->rect().top() - reach));
    bounds.setBottom(std::min<qreal>(bounds.bottom(), event->rect().bottom() + reach));
    QPainterPath plate;
    plate.addRoundedRect(bounds, 12, 12);
    painter.fillPath(plate, theme.canvas());
    painter.setPen(QPen(withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.65), 1));
    painter.drawPath(plate);
}

void DependencyList::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A change of height alone leaves the wrapping as it is; such changes also follow from the
    // list's own updateGeometry().
    if (event->size().width() != event->oldSize().width()) layOutLines();
    place();
}

void DependencyList::moveEvent(QMoveEvent *event)
{
    // Scrolling moves the list within the viewport, and so does a change in the height of
    // something above it; both change which lines are in view.
    QWidget::moveEvent(event);
    place();
}

void DependencyList::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    place();
}

// A viewport that grows or appears shows more lines although the list itself neither moves nor
// resizes. The event is passed on and not consumed.
bool DependencyList::eventFilter(QObject *watched, QEvent *event)
{
    if (m_area && watched == m_area->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) place();
    return QWidget::eventFilter(watched, event);
}

} // namespace orvane
