/*
 * Shows text cut to fit the label while m_fullText keeps the whole of it. Each setter and each
 * resize runs elide(), which has cut() rebuild the shown text from m_fullText and then updates the
 * tooltip.
 */
#include "Orvane/Window/ElidedLabel.h"

#include "Orvane/Components/PlainToolTip.h"

namespace orvane {

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_fullText = text;
    setAccessibleName(text);
    elide();
    updateGeometry();
}

// A minimum width of 0 lets a layout squeeze the label below its text.
QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::setLineLimit(int lines)
{
    m_lineLimit = qMax(1, lines);
    elide();
    updateGeometry();
}

void ElidedLabel::setFullTextTip(bool on)
{
    m_fullTextTip = on;
    elide();
}

// Line breaks are added by cut(), so they are left out of the comparison.
bool ElidedLabel::isElided() const { return QString(text()).remove(QLatin1Char('\n')) != m_fullText; }

void ElidedLabel::elide()
{
    cut();
    if (m_fullTextTip) setPlainToolTip(this, isElided() ? m_fullText : QString());
}

void ElidedLabel::cut()
{
    const QFontMetrics metrics = fontMetrics();
    const int width = qMax(0, contentsRect().width());
    if (m_lineLimit <= 1 || width == 0) {
        setText(metrics.elidedText(m_fullText, m_mode, width));
        return;
    }
    // Cut to what the lines hold, less a character per line that breaking anywhere may waste, then break.
    const int room = width * m_lineLimit - metrics.maxWidth() * m_lineLimit;
    QString rest = metrics.horizontalAdvance(m_fullText) <= room ? m_fullText : metrics.elidedText(m_fullText, m_mode, qMax(0, room));
    QStringList lines;
    while (!rest.isEmpty() && lines.size() < m_lineLimit) {
        qsizetype count = 1;
        while (count < rest.size() && metrics.horizontalAdvance(rest.left(count + 1)) <= width) ++count;
        // Never part a surrogate pair: step back one unit, or take both when the pair starts the
        // line.
        if (count < rest.size() && rest.at(count - 1).isHighSurrogate()) count = count > 1 ? count - 1 : count + 1;
        lines << rest.left(count);
        rest = rest.mid(count);
    }
    // Leftover text joins the last line, so isElided() does not mistake it for a cut.
    if (!rest.isEmpty()) lines.last() += rest;
    setText(lines.join(QLatin1Char('\n')));
}

} // namespace orvane
