#pragma once
#include <QtCore/QBasicTimer>
#include <QtGui/QAbstractTextDocumentLayout>

#include <vector>

class QTextBlock;

namespace orvane {

// Lays a note's document out as Qt's own layout does what a note holds (paragraphs with their margins,
// first-line indent, tab stops, alignment and spacing; no tables, frames or images), but keeps each
// paragraph's height apart from its place: an edit lays out again only the paragraphs it changed, and
// those after it move by a sum of heights instead of one by one. A key so costs the same at the top of
// a long note as at its end. Paragraphs not laid out yet count one line until they are: those in view
// are laid out when drawn, those before a paragraph asked for when it is asked for, and the rest a slice
// per turn of the event loop.
class NoteDocumentLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
public:
    explicit NoteDocumentLayout(QTextDocument *document);
    ~NoteDocumentLayout() override;

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    // Lays out the paragraphs up to the block's first, as Qt's layout does.
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    // While held, nothing is laid out but what is drawn or hit: an edit of much text, and what Qt asks
    // after it (where the caret is), wait for the steps that lay the text out.
    void setHeld(bool held);
    bool held() const { return m_held; }

    // Paragraphs an edit changed are laid out at once up to this many; more are left to later.
    static constexpr int laidOutAtOnce = 64;
    // Paragraphs laid out per turn while some are left.
    static constexpr int laidOutPerTurn = 1024;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;
    void timerEvent(QTimerEvent *event) override;

private:
    bool hasPage() const;
    // Left, top, right and bottom margins of the root frame.
    QMarginsF frameMargins() const;
    double lineEstimate() const;
    void layOut(int index, const QTextBlock &block) const;
    void layOutThrough(int index) const;
    // The top of a paragraph, from the first paragraph's.
    double top(int index) const;
    double totalHeight() const;
    // The paragraph at a height from the first paragraph's top (the first or the last past the ends).
    int indexAt(double y) const;
    void reportSize() const;

    mutable std::vector<double> m_heights;
    mutable std::vector<char> m_laidOut;
    // Tops of the paragraphs, valid for the first m_topsValid.
    mutable std::vector<double> m_tops;
    mutable int m_topsValid = 0;
    // No paragraph before this one waits to be laid out.
    mutable int m_firstWaiting = 0;
    mutable int m_waiting = 0;
    mutable QSizeF m_reportedSize;
    bool m_held = false;
    mutable QBasicTimer m_slices;
};

} // namespace orvane
