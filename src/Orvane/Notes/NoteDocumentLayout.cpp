/*
 * Lays out a text document as one continuous column of paragraphs and puts off the work for large
 * changes. Parallel tables hold a height, a laid-out flag and a top for each paragraph; a
 * paragraph not laid out yet counts with an estimated height. documentChanged() replaces the
 * entries an edit touched, and layout then happens at once, in timer slices, or when a paragraph
 * is drawn or hit. Tops are running sums recomputed on demand, so each change of a height must
 * lower m_topsValid. Const queries may lay out paragraphs too, and so update these tables.
 */
#include "Orvane/Notes/NoteDocumentLayout.h"

#include <QtCore/QTimerEvent>
#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextLayout>
#include <QtGui/QTextList>

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// Left and right as the paragraph's direction reads them, as Qt's layout turns them.
Qt::Alignment visualAlignment(Qt::LayoutDirection direction, Qt::Alignment alignment)
{
    // Without a horizontal flag the paragraph counts as left aligned. In right-to-left text the
    // XOR swaps the two bits, so left becomes right, and the absolute flag stops Qt from turning
    // it a second time. Centred and justified text passes through unchanged.
    if (!(alignment & Qt::AlignHorizontal_Mask)) alignment |= Qt::AlignLeft;
    if (!(alignment & Qt::AlignAbsolute) && (alignment & (Qt::AlignLeft | Qt::AlignRight))) {
        if (direction == Qt::RightToLeft) alignment ^= (Qt::AlignLeft | Qt::AlignRight);
        alignment |= Qt::AlignAbsolute;
    }
    return alignment;
}

// Stands for "everything" in repaint requests and when a paint context has no valid clip.
constexpr double unbounded = 1e9;

} // namespace

NoteDocumentLayout::NoteDocumentLayout(QTextDocument *document) : QAbstractTextDocumentLayout(document) {}

NoteDocumentLayout::~NoteDocumentLayout() = default;

// While held, edits and timer turns lay nothing out, though drawing still does for what it shows.
// Releasing starts the timer if paragraphs are waiting.
void NoteDocumentLayout::setHeld(bool held)
{
    m_held = held;
    if (!held && m_waiting > 0 && hasPage()) m_slices.start(0, this);
}

// Without a positive page width lines can't be wrapped, so layout, drawing and hit testing all
// wait for one.
bool NoteDocumentLayout::hasPage() const
{
    const QSizeF page = document()->pageSize();
    return !page.isNull() && page.width() > 0;
}

// Border and padding are added to the margin on each side: a margin of 4 with border 1 and padding
// 2 gives 7.
QMarginsF NoteDocumentLayout::frameMargins() const
{
    const QTextFrameFormat format = document()->rootFrame()->frameFormat();
    const double frame = format.border() + format.padding();
    return {format.leftMargin() + frame, format.topMargin() + frame, format.rightMargin() + frame, format.bottomMargin() + frame};
}

// Stands in for the height of a paragraph not laid out yet, taking it as a single line in the
// default font. The paint device, when there is one, supplies the resolution.
double NoteDocumentLayout::lineEstimate() const
{
    return paintDevice() ? QFontMetricsF(document()->defaultFont(), paintDevice()).lineSpacing() : QFontMetricsF(document()->defaultFont()).lineSpacing();
}

// Breaks one paragraph into lines and records its height. The index must be the block's own
// number, and the tables must already match the document. Line positions are relative to the
// paragraph's top, so moving a paragraph needs no new layout.
void NoteDocumentLayout::layOut(int index, const QTextBlock &block) const
{
    QTextLayout *layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    const Qt::LayoutDirection direction = block.textDirection();
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    option.setAlignment(visualAlignment(direction, format.hasProperty(QTextFormat::BlockAlignment) ? format.alignment() : option.alignment()));
    if (format.nonBreakableLines() || document()->pageSize().width() < 0) option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    // Block and list indents add up and are taken from the side where reading starts. With 392
    // pixels between the margins, an indent width of 40 and one level of each, left-to-right text
    // runs from 80 to 392 and right-to-left text from 0 to 312.
    double indent = format.indent();
    if (const QTextList *list = block.textList()) indent += list->format().indent();
    indent *= document()->indentWidth();
    const QMarginsF margins = frameMargins();
    const double width = document()->pageSize().width() - margins.left() - margins.right();
    const double left = format.leftMargin() + (direction == Qt::RightToLeft ? 0 : indent);
    const double right = width - format.rightMargin() - (direction == Qt::RightToLeft ? indent : 0);
    double y = format.topMargin();
    layout->beginLayout();
    for (bool first = true;; first = false) {
        QTextLine line = layout->createLine();
        if (!line.isValid()) break;
        line.setLeadingIncluded(true);
        double lineLeft = left, lineRight = right;
        if (first) {
            if (direction == Qt::RightToLeft) lineRight -= format.textIndent();
            else lineLeft += format.textIndent();
        }
        // Deep indents on a narrow page could make the width negative, so it stops at zero. The
        // width must be set before height() is read below, since that is what fills the line.
        line.setLineWidth(std::max(0.0, lineRight - lineLeft));
        line.setPosition(QPointF(lineLeft, y));
        y += line.height();
    }
    layout->endLayout();
    // Both vertical margins belong to the height, so the margins of neighbouring paragraphs add
    // up: 6 above, a line of 20 and 6 below make 32.
    const double height = y + format.bottomMargin();
    // Counted down only on the first layout, so laying a paragraph out again can't take m_waiting
    // below the number of cleared flags.
    if (!m_laidOut[size_t(index)]) {
        m_laidOut[size_t(index)] = 1;
        --m_waiting;
    }
    if (m_heights[size_t(index)] != height) {
        m_heights[size_t(index)] = height;
        // A height moves only the paragraphs after it. If paragraph 3 changes, tops 0 to 3 stay
        // valid and the limit drops to at most 4.
        m_topsValid = std::min(m_topsValid, index + 1);
    }
}

// No paragraph before m_firstWaiting is waiting, so the walk can begin there. Later ones may
// already have been laid out by drawing, hence the flag test for each.
void NoteDocumentLayout::layOutThrough(int index) const
{
    if (m_firstWaiting > index || m_waiting == 0) return;
    QTextBlock block = document()->findBlockByNumber(m_firstWaiting);
    for (int i = m_firstWaiting; i <= index && block.isValid(); ++i, block = block.next())
        if (!m_laidOut[size_t(i)]) layOut(i, block);
    m_firstWaiting = index + 1;
}

// Extends the valid part of the running sums as far as the index, which must be within the table.
// Heights of 20, 30 and 25 give tops 0, 20 and 50.
double NoteDocumentLayout::top(int index) const
{
    if (m_topsValid == 0 && !m_tops.empty()) {
        m_tops[0] = 0;
        m_topsValid = 1;
    }
    for (int i = m_topsValid; i <= index; ++i) m_tops[size_t(i)] = m_tops[size_t(i - 1)] + m_heights[size_t(i - 1)];
    m_topsValid = std::max(m_topsValid, index + 1);
    return m_tops[size_t(index)];
}

double NoteDocumentLayout::totalHeight() const
{
    if (m_heights.empty()) return 0;
    const int last = int(m_heights.size()) - 1;
    return top(last) + m_heights[size_t(last)];
}

// top(last) must run first, because the binary search needs all tops to be current. With tops 0,
// 20 and 50, y = 20 finds paragraph 1, y = -5 is clamped to 0 and y = 500 gives 2.
int NoteDocumentLayout::indexAt(double y) const
{
    if (m_heights.empty()) return 0;
    const int last = int(m_heights.size()) - 1;
    (void)top(last);
    // The last paragraph whose top is at or above y.
    const auto found = std::upper_bound(m_tops.cbegin(), m_tops.cbegin() + last + 1, y);
    return std::clamp(int(found - m_tops.cbegin()) - 1, 0, last);
}

void NoteDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    QTextDocument *text = document();
    const int count = text->blockCount();
    const int before = int(m_heights.size());
    const int characters = text->characterCount();
    // The character count includes the final paragraph separator, so the last position that can be
    // looked up is one less than the count.
    const int first = text->findBlock(std::clamp(from, 0, characters - 1)).blockNumber();
    // Through the paragraph the change ends in, and the one after it when the change ends a paragraph.
    const int end = text->findBlock(std::clamp(from + charsAdded, 0, characters - 1)).blockNumber();
    const int changed = std::max(1, end - first + 1);
    // The number of old entries to replace follows from the change in block count. Splitting a
    // paragraph in a document of 5 gives changed = 2 and removed = 2 - (6 - 5) = 1; joining two
    // gives changed = 1 and removed = 1 - (4 - 5) = 2.
    const int removed = changed - (count - before);
    const double estimate = lineEstimate();
    // When the reported range doesn't fit the old tables, they start over with estimates. Going
    // from 2 to 5 blocks with one reported as changed gives removed = 1 - 3 = -2, for example.
    if (first < 0 || removed < 0 || first + removed > before) {
        m_heights.assign(size_t(count), estimate);
        m_laidOut.assign(size_t(count), 0);
        m_tops.assign(size_t(count), 0);
        m_waiting = count;
        m_firstWaiting = 0;
        m_topsValid = 0;
    } else {
        // Entries about to be erased leave the waiting count first, while their flags can still be
        // read; the new ones are added to it below.
        for (int i = first; i < first + removed; ++i) m_waiting -= m_laidOut[size_t(i)] ? 0 : 1;
        m_heights.erase(m_heights.begin() + first, m_heights.begin() + first + removed);
        m_laidOut.erase(m_laidOut.begin() + first, m_laidOut.begin() + first + removed);
        m_heights.insert(m_heights.begin() + first, size_t(changed), estimate);
        m_laidOut.insert(m_laidOut.begin() + first, size_t(changed), 0);
        m_tops.resize(size_t(count));
        m_waiting += changed;
        m_firstWaiting = std::min(m_firstWaiting, first);
        // The top of the first changed paragraph depends only on those before it, so it stays
        // valid. Tops after it are stale, even though resize() kept their values.
        m_topsValid = std::min(m_topsValid, first + 1);
    }
    // What an edit changed is laid out with it, unless it is much: then what is shown is laid out when
    // drawn, and the rest on later turns.
    const bool now = hasPage() && !m_held && changed <= laidOutAtOnce;
    QTextBlock block = text->findBlockByNumber(first);
    if (now) {
        for (int i = first; i < first + changed && block.isValid(); ++i, block = block.next()) layOut(i, block);
    } else if (charsRemoved == charsAdded) {
        // Changed in place (a new format, a new width): their old lines go.
        for (int i = first; i < first + changed && block.isValid(); ++i, block = block.next()) block.layout()->clearLayout();
    } else {
        // Those between are new; the two at the ends held lines before.
        block.layout()->clearLayout();
        text->findBlockByNumber(first + changed - 1).layout()->clearLayout();
    }
    if (m_waiting > 0 && hasPage() && !m_held) m_slices.start(0, this);
    reportSize();
    Q_EMIT update(QRectF(0, 0, unbounded, unbounded));
}

// Lays out one batch and starts the timer again while any paragraph waits, so the event loop can
// handle input between batches. Timers other than m_slices go to the base class.
void NoteDocumentLayout::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_slices.timerId()) return QAbstractTextDocumentLayout::timerEvent(event);
    m_slices.stop();
    if (!hasPage() || m_held || m_waiting == 0) return;
    QTextBlock block = document()->findBlockByNumber(m_firstWaiting);
    int done = 0;
    int i = m_firstWaiting;
    for (; block.isValid() && done < laidOutPerTurn; ++i, block = block.next()) {
        // Paragraphs already laid out are passed over without counting towards the batch.
        if (m_laidOut[size_t(i)]) continue;
        layOut(i, block);
        ++done;
    }
    m_firstWaiting = i;
    if (m_waiting > 0) m_slices.start(0, this);
    reportSize();
    Q_EMIT update(QRectF(0, 0, unbounded, unbounded));
}

void NoteDocumentLayout::reportSize() const
{
    const QSizeF size = documentSize();
    if (size == m_reportedSize) return;
    // Stored before the signal goes out, so a listener that leads back here with the same size
    // doesn't set off another one.
    m_reportedSize = size;
    Q_EMIT const_cast<NoteDocumentLayout *>(this)->documentSizeChanged(size);
}

// Starts at the paragraph under the clip's top and stops below its bottom, so the cost follows
// what is visible. Each paragraph is laid out before its height is added to y, which places the
// next one by the real height, not the estimate.
void NoteDocumentLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (!hasPage() || m_heights.empty()) return;
    const QMarginsF margins = frameMargins();
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(0, 0, unbounded, unbounded);
    int index = indexAt(clip.top() - margins.top());
    double y = margins.top() + top(index);
    bool cursorWidthKnown = false;
    int cursorWidth = property("cursorWidth").toInt(&cursorWidthKnown);
    if (!cursorWidthKnown) cursorWidth = 1;
    for (QTextBlock block = document()->findBlockByNumber(index); block.isValid() && y <= clip.bottom(); block = block.next(), ++index) {
        if (!m_laidOut[size_t(index)]) layOut(index, block);
        const QPointF offset(margins.left(), y);
        y += m_heights[size_t(index)];
        QTextLayout *layout = block.layout();
        const int position = block.position();
        const int length = block.length();
        QList<QTextLayout::FormatRange> selections;
        for (const Selection &selection : context.selections) {
            // Selections are made relative to the paragraph and may begin before it: 95 to 105 in
            // a paragraph at 100 becomes -5 to 5. An empty selection is dropped by the last
            // condition below.
            const int start = selection.cursor.selectionStart() - position;
            const int end = selection.cursor.selectionEnd() - position;
            // Through the paragraph's end, Qt's text layout itself adds a blank's width of selection
            // past the last line's end.
            if (start < length && end > 0 && end > start) selections.push_back({start, end - start, selection.format});
        }
        painter->setPen(context.palette.color(QPalette::Text));
        // Within the paragraph's width, as Qt's document layout draws it: what falls past it (the end of
        // a right-to-left paragraph, past its right edge) is not drawn.
        const QRectF area = clip & layout->boundingRect().translated(offset);
        if (!area.isEmpty()) layout->draw(painter, offset, selections, area);
        const int cursor = context.cursorPosition;
        // Values below -1 place the cursor inside text still being composed by an input method: -2
        // is the start of that text and -5 is three characters in. A value of -1 draws no cursor.
        if ((cursor >= position && cursor < position + length) || (cursor < -1 && !layout->preeditAreaText().isEmpty()))
            layout->drawCursor(painter, offset, cursor < -1 ? layout->preeditAreaPosition() - (cursor + 2) : cursor - position, cursorWidth);
    }
    // Paragraphs laid out for drawing may have changed the height: said after the paint, not inside it.
    QMetaObject::invokeMethod(this, [this] { reportSize(); }, Qt::QueuedConnection);
}

int NoteDocumentLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    if (!hasPage() || m_heights.empty()) return -1;
    const QMarginsF margins = frameMargins();
    const int index = indexAt(point.y() - margins.top());
    const QTextBlock block = document()->findBlockByNumber(index);
    // Laying out this paragraph can change its height but not its top, so the index found above
    // still holds.
    if (!m_laidOut[size_t(index)]) layOut(index, block);
    const QTextLayout *layout = block.layout();
    const QPointF local = point - QPointF(margins.left(), margins.top() + top(index));
    if (layout->lineCount() == 0) return accuracy == Qt::ExactHit ? -1 : block.position();
    // A point below all lines falls to the last one; otherwise the first line whose bottom lies
    // under the point is taken.
    int chosen = layout->lineCount() - 1;
    for (int i = 0; i < layout->lineCount(); ++i) {
        const QTextLine line = layout->lineAt(i);
        if (local.y() < line.y() + line.height()) {
            chosen = i;
            break;
        }
    }
    const QTextLine line = layout->lineAt(chosen);
    // An exact hit must lie on the text itself, so the blank space beside a short line gives -1,
    // while a fuzzy hit there takes the nearest cursor position in the line.
    if (accuracy == Qt::ExactHit) {
        if (local.y() < layout->lineAt(0).y() || local.y() > line.y() + line.height()) return -1;
        if (local.x() < line.x() || local.x() > line.x() + line.naturalTextWidth()) return -1;
    }
    return block.position() + line.xToCursor(local.x());
}

// The document is one continuous column, never split into pages, whatever the page height.
int NoteDocumentLayout::pageCount() const { return 1; }

// The height mixes measured and estimated paragraphs, so it can change as layout proceeds;
// reportSize() announces that.
QSizeF NoteDocumentLayout::documentSize() const
{
    if (!hasPage()) return {};
    const QMarginsF margins = frameMargins();
    return {document()->pageSize().width(), margins.top() + totalHeight() + margins.bottom()};
}

QRectF NoteDocumentLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (frame != document()->rootFrame() || !hasPage()) return {};
    return {QPointF(0, 0), documentSize()};
}

// An exact position needs all paragraphs above to be measured, so a call for a late paragraph can
// lay out many at once.
QRectF NoteDocumentLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!hasPage() || !block.isValid() || m_heights.empty()) return {};
    const int index = block.blockNumber();
    if (index < 0 || index >= int(m_heights.size())) return {};
    const QMarginsF margins = frameMargins();
    const QPointF topLeft(margins.left(), margins.top() + top(index));
    // Held, a paragraph not laid out yet is where its estimate puts it.
    if (m_held && !m_laidOut[size_t(index)]) return {topLeft, QSizeF(document()->pageSize().width() - margins.left() - margins.right(), m_heights[size_t(index)])};
    layOutThrough(index);
    // The top is asked for again, because layOutThrough() may have replaced estimates above this
    // paragraph and made topLeft out of date.
    return {QPointF(margins.left(), margins.top() + top(index)), block.layout()->boundingRect().size()};
}

} // namespace orvane
