/*
 * Shows a coloured diff in a read-only text area. setDiff replaces the whole text, has lineColours
 * cut it into ranges, then paints each range through a cursor on the new document. Replacing the
 * text drops cursor and scroll position, so both are read beforehand and put back afterwards. The
 * text and surface last shown are kept to recognise a repeated update.
 */
#include "Orvane/GitPane/GitDiffView.h"

#include "Orvane/Components/OvTheme.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace git_diff_view {

// The text area with the inset of its text from the edges.
class InsetText final : public QPlainTextEdit {
public:
    // setViewportMargins is protected in QAbstractScrollArea, which is why a subclass is needed.
    explicit InsetText(QWidget *parent) : QPlainTextEdit(parent) { setViewportMargins(12, 8, 12, 8); }
};

} // namespace git_diff_view

QList<GitDiffView::LineColour> GitDiffView::lineColours(const QString &text, const DesignPalette &palette)
{
    QList<LineColour> lines;
    qsizetype offset = 0;
    while (offset < text.size()) {
        const qsizetype feed = text.indexOf(QLatin1Char('\n'), offset);
        // The range includes its line feed, so ranges join without gaps: "+a\n b" gives {0, 3} in
        // success and {3, 2} in text. A final line without a feed ends at the text's size, and
        // empty text gives no ranges.
        const qsizetype end = feed < 0 ? text.size() : feed + 1;
        const QStringView line = QStringView(text).mid(offset, end - offset);
        DesignColor colour = palette.text;
        if (line.startsWith(QLatin1Char('+')))
            colour = palette.success;
        else if (line.startsWith(QLatin1Char('-')))
            colour = palette.fault;
        else if (line.startsWith(QLatin1String("@@")) || line.startsWith(QLatin1String("diff ")))
            colour = palette.accent;
        lines.push_back({offset, end - offset, colour});
        offset = end;
    }
    return lines;
}

GitDiffView::GitDiffView(QWidget *parent) : QWidget(parent), m_text(new git_diff_view::InsetText(this))
{
    setObjectName(QStringLiteral("git-diff"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_text);
    m_text->setObjectName(QStringLiteral("git-diff-text"));
    m_text->setReadOnly(true);
    // Must follow setReadOnly, which sets the interaction flags itself and would drop keyboard
    // selection.
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_text->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_text->setWordWrapMode(QTextOption::NoWrap);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setFrameShape(QFrame::NoFrame);
    m_text->document()->setDocumentMargin(0);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    m_text->setFont(font);
    m_text->setAccessibleName(QStringLiteral("Diff"));
}

void GitDiffView::setDiff(const QString &text, const DesignPalette &palette)
{
    // m_surface is empty until the first call, so that call styles the view even when the text is
    // empty.
    if (m_surface && text == m_shown && *m_surface == palette.surface) return;
    ++m_restyles;

    const QTextCursor before = m_text->textCursor();
    const qsizetype selectionStart = before.selectionStart();
    const qsizetype selectionEnd = before.selectionEnd();
    // Remembers which end of the selection moves, so extending it with the keyboard continues in
    // the same direction.
    const bool anchorFirst = before.anchor() <= before.position();
    const int horizontal = m_text->horizontalScrollBar()->value();
    const int vertical = m_text->verticalScrollBar()->value();

    m_text->setUpdatesEnabled(false);
    m_text->setPlainText(text);
    QTextCursor cursor(m_text->document());
    for (const LineColour &line : lineColours(text, palette)) {
        cursor.setPosition(int(line.start));
        cursor.setPosition(int(line.start + line.length), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setForeground(designColor(line.colour));
        cursor.mergeCharFormat(format);
    }
    QPalette colours = m_text->palette();
    colours.setColor(QPalette::Base, designColor(palette.surface));
    colours.setColor(QPalette::Window, designColor(palette.surface));
    colours.setColor(QPalette::Text, designColor(palette.text));
    m_text->setPalette(colours);
    m_text->viewport()->setAutoFillBackground(true);
    setAutoFillBackground(true);
    setPalette(colours);

    // A cursor position past the end is invalid, so a selection that no longer fits is dropped,
    // not shortened.
    if (text.size() >= selectionEnd) {
        QTextCursor restored(m_text->document());
        restored.setPosition(int(anchorFirst ? selectionStart : selectionEnd));
        restored.setPosition(int(anchorFirst ? selectionEnd : selectionStart), QTextCursor::KeepAnchor);
        m_text->setTextCursor(restored);
    }
    // Scroll values go last, to override what the new text and cursor did to them; a value beyond
    // the new range is clamped.
    m_text->horizontalScrollBar()->setValue(horizontal);
    m_text->verticalScrollBar()->setValue(vertical);
    m_text->setUpdatesEnabled(true);
    m_shown = text;
    m_surface = palette.surface;
}

} // namespace orvane
