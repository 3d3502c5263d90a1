#include "Orvane/Notes/NoteTextView.h"

#include "Orvane/Notes/NoteDocumentLayout.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <limits>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QClipboard>
#include <QtGui/QDesktopServices>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtGui/QTextList>

namespace orvane {

namespace {

// Characters: more than any window shows without scrolling.
constexpr qsizetype longPaste = 65536;
// Characters or bytes of HTML or RTF: from here a paste is read on another thread (a megabyte takes
// its reader a good part of the 200 ms a window may wait).
constexpr qsizetype readElsewhere = 256 * 1024;
// Characters laid out in one turn after a long paste (some tens of milliseconds of Qt's layout), and
// paragraphs: short ones, list items, cost Qt more per character.
constexpr int layoutStepLength = 131072;
constexpr int layoutStepBlocks = 2048;

// Whether text holds a character written right to left.
bool holdsRightToLeft(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        if (c.unicode() < 0x0590) return false;
        const QChar::Direction direction = c.direction();
        return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirRLE || direction == QChar::DirRLO ||
               direction == QChar::DirRLI;
    });
}

// Paragraphs a note is shown with in one turn (some tens of milliseconds of building Qt's blocks); the
// first turn of a note shown in parts, which also reads the note, shows fewer: more than a window holds.
constexpr int loadStepParagraphs = 8192;
constexpr int firstLoadParagraphs = 1024;
// Paragraphs of a document freed in one turn once its view is gone.
constexpr int reapedAtOnce = 8192;
// Paragraphs a long edit puts in or takes out in one turn, each part a step of Qt's undo, so that its Undo
// and Redo take as short turns (some tens of milliseconds); an edit of more than twice as many goes in
// parts.
constexpr int editPartParagraphs = 8192;
constexpr int editInParts = 2 * editPartParagraphs;

qsizetype paragraphCount(const NoteText &text)
{
    qsizetype count = 0;
    for (const NoteRun &run : text.runs()) count += run.text.count(QLatin1Char('\n'));
    return count;
}

// The text cut after every `paragraphs` paragraphs (the first part after `first`, when given).
QList<NoteText> inParts(const NoteText &text, int paragraphs, int first = 0)
{
    QList<NoteText> parts{NoteText()};
    int counted = 0;
    int limit = first > 0 ? first : paragraphs;
    for (const NoteRun &run : text.runs()) {
        qsizetype from = 0;
        while (from < run.text.size()) {
            qsizetype at = from;
            while (at < run.text.size() && counted < limit) {
                const qsizetype newline = run.text.indexOf(QLatin1Char('\n'), at);
                if (newline < 0) {
                    at = run.text.size();
                    break;
                }
                at = newline + 1;
                ++counted;
            }
            parts.back().append(run.text.mid(from, at - from), run.attributes);
            from = at;
            if (counted == limit) {
                parts.push_back(NoteText());
                counted = 0;
                limit = paragraphs;
            }
        }
    }
    if (parts.size() > 1 && parts.back().isEmpty()) parts.pop_back();
    return parts;
}

bool isLong(const QString &string) { return string.size() > longPaste || string.count(QLatin1Char('\n')) > layoutStepBlocks; }
bool isLong(const NoteText &text) { return text.length() > longPaste || isLong(text.string()); }

NoteAttributes withoutLink(NoteAttributes attributes)
{
    attributes.link.clear();
    return attributes;
}

// What the view offers a drag or Copy: the view it was made by and the note's range it holds, so that a
// drop of it back into the view is known as a move within the note, whatever the platform says of its
// source; and whether the view's own drag carries it (one that offers Copy alone).
class SelectionMimeData : public QMimeData {
public:
    SelectionMimeData(const NoteTextView *view, int start, int end) : view(view), start(start), end(end) {}
    const QPointer<const NoteTextView> view;
    const int start;
    const int end;
    bool dragged = false;
};

} // namespace

NoteTextView::NoteTextView(QWidget *parent) : QTextEdit(parent)
{
    // Before anything listens to the document: setting a layout announces the whole text as new.
    auto *layout = new NoteDocumentLayout(document());
    layout->setPaintDevice(viewport());
    document()->setDocumentLayout(layout);
    m_foreground = palette().color(QPalette::Text);
    setObjectName(QString::fromLatin1(identifier));
    setAcceptRichText(true);
    setUndoRedoEnabled(true);
    setAutoFormatting(QTextEdit::AutoNone);
    setTabChangesFocus(false);
    // The inset: 16 across and 12 down, inside the scrolled area.
    QTextFrameFormat root = document()->rootFrame()->frameFormat();
    root.setMargin(0);
    root.setLeftMargin(16);
    root.setRightMargin(16);
    root.setTopMargin(12);
    root.setBottomMargin(12);
    document()->rootFrame()->setFrameFormat(root);
    followDirection(false);
    m_layoutStep.setSingleShot(true);
    m_layoutStep.setInterval(0);
    m_loadStep.setSingleShot(true);
    m_loadStep.setInterval(0);
    m_partStep.setSingleShot(true);
    m_partStep.setInterval(0);
    connect(&m_partStep, &QTimer::timeout, this, &NoteTextView::partStep);
    connect(&m_loadStep, &QTimer::timeout, this, &NoteTextView::loadStep);
    connect(&m_layoutStep, &QTimer::timeout, this, &NoteTextView::layOutStep);
    connect(&m_reader, &QFutureWatcherBase::finished, this, [this] {
        // A reading this one replaced may end after it started: only the one still awaited goes in.
        if (m_reading && m_reading->read.isFinished()) finishReading();
    });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        if (m_presenting) return;
        const std::pair<int, int> range{position, position + added};
        m_changed = m_changed ? std::pair{std::min(m_changed->first, range.first), std::max(m_changed->second, range.second)} : range;
    });
    connect(document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) { noteChanged(position, added); });
    connect(document(), &QTextDocument::contentsChanged, this, &NoteTextView::documentChanged);
    connect(document(), &QTextDocument::undoCommandAdded, this, &NoteTextView::undoCommandAdded);
    connect(document(), &QTextDocument::undoAvailable, this, &NoteTextView::undoStateChanged);
    connect(document(), &QTextDocument::redoAvailable, this, &NoteTextView::undoStateChanged);
    resetTypingAttributes();
    applyForeground();
}

NoteTextView::~NoteTextView()
{
    // A long note's document would take the allocator a good part of a second to free in one go: it
    // leaves the view and is emptied a part per turn instead.
    QTextDocument *text = document();
    if (text->blockCount() <= reapedAtOnce) return;
    m_layoutStep.stop();
    m_loadStep.stop();
    m_partStep.stop();
    text->disconnect(this);
    text->documentLayout()->removeEventFilter(this);
    text->setParent(nullptr);
    // The view takes an empty document of its own, which goes with it (quietly: its host may be going
    // too); the long one is no longer its, and nothing of it is laid out or drawn again.
    {
        const QSignalBlocker quiet(this);
        setDocument(new QTextDocument(this));
    }
    text->documentLayout()->disconnect();
    text->documentLayout()->setPaintDevice(nullptr);
    static_cast<NoteDocumentLayout *>(text->documentLayout())->setHeld(true);
    auto *reaper = new QTimer(QCoreApplication::instance());
    text->setParent(reaper);
    reaper->setInterval(0);
    connect(reaper, &QTimer::timeout, reaper, [reaper, text] {
        const int blocks = text->blockCount();
        if (blocks <= reapedAtOnce) {
            reaper->deleteLater();
            return;
        }
        QTextCursor cursor(text);
        cursor.setPosition(text->findBlockByNumber(blocks - reapedAtOnce).position());
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    });
    text->setUndoRedoEnabled(false);
    reaper->start();
}

void NoteTextView::setPrompt(bool prompt)
{
    if (prompt == m_prompt) return;
    m_prompt = prompt;
    if (!m_presenting) normalizeAttributes();
}

void NoteTextView::setForeground(const QColor &color)
{
    m_foreground = color;
    applyForeground();
}

void NoteTextView::setContent(const NoteText &text)
{
    // What a long edit had left to do is for text no longer shown.
    dropReading();
    if (m_parts) {
        setReadOnly(m_parts->readOnly);
        m_parts.reset();
        m_partStep.stop();
    }
    endLongPaste();
    endLoading();
    const bool presenting = m_presenting;
    m_presenting = true;
    const QString string = text.string();
    const bool stepped = isLong(string);
    if (stepped) holdLayout();
    m_read.reset();
    m_inForm = {};
    // A note of many paragraphs goes in a part per turn, the view read-only until the last is in.
    QList<NoteText> parts = !stepped ? QList<NoteText>{text}
                            : string.count(QLatin1Char('\n')) < loadStepParagraphs ? inParts(text, loadStepParagraphs)
                                                                                  : inParts(text, loadStepParagraphs, firstLoadParagraphs);
    NoteRichText::load(*document(), parts.takeFirst(), m_prompt);
    // Before the steps: a new direction lays the whole text out again.
    followDirection(holdsRightToLeft(string));
    if (!parts.isEmpty()) {
        m_loadParts = std::move(parts);
        m_readOnlyAfterLoading = isReadOnly();
        setReadOnly(true);
        m_loadStep.start();
    } else if (stepped) {
        startSteps();
    }
    document()->clearUndoRedoStacks();
    m_steps.clear();
    m_sizes.clear();
    m_counted = counts();
    m_presenting = presenting;
    resetTypingAttributes();
    applyForeground();
    Q_EMIT undoStateChanged();
}

void NoteTextView::startSteps()
{
    layOutInSteps(0);
    m_stepRead = NoteText();
    m_stepReadTo = 0;
}

void NoteTextView::loadStep()
{
    if (m_loadParts.isEmpty()) return;
    const bool presenting = m_presenting;
    m_presenting = true;
    // A resize since may have given the text its page: the parts are laid out in the steps after them.
    holdLayout();
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // Loading is no edit: nothing of it can be undone.
    document()->setUndoRedoEnabled(false);
    NoteRichText::insert(end, m_loadParts.takeFirst(), m_prompt);
    document()->setUndoRedoEnabled(true);
    m_presenting = presenting;
    if (!m_loadParts.isEmpty()) {
        m_loadStep.start();
        return;
    }
    m_counted = counts();
    setReadOnly(m_readOnlyAfterLoading);
    startSteps();
    Q_EMIT loaded();
}

void NoteTextView::setEditable(bool editable)
{
    if (m_reading) m_reading->readOnly = !editable;
    else if (m_parts) m_parts->readOnly = !editable;
    else if (isLoading()) m_readOnlyAfterLoading = !editable;
    else setReadOnly(!editable);
}

void NoteTextView::endLoading()
{
    m_loadStep.stop();
    if (m_loadParts.isEmpty()) return;
    m_loadParts.clear();
    setReadOnly(m_readOnlyAfterLoading);
}

void NoteTextView::followDirection(bool rightToLeft)
{
    if (rightToLeft == m_rightToLeft) return;
    m_rightToLeft = rightToLeft;
    QTextOption option = document()->defaultTextOption();
    option.setTextDirection(rightToLeft ? Qt::LayoutDirectionAuto : Qt::LeftToRight);
    document()->setDefaultTextOption(option);
}

void NoteTextView::noteChanged(int position, int added)
{
    m_stepRead.reset();
    m_moving.reset();
    if (!m_rightToLeft && added > 0 && !m_presenting) {
        QTextCursor range(document());
        range.setPosition(std::min(position, document()->characterCount() - 1));
        range.setPosition(std::min(position + added, document()->characterCount() - 1), QTextCursor::KeepAnchor);
        if (holdsRightToLeft(range.selectedText())) QTimer::singleShot(0, this, [this] { followDirection(true); });
    }
    if (!m_read) return;
    const int count = document()->characterCount();
    m_unchangedHead = std::min(m_unchangedHead, std::max(0, position));
    m_unchangedTail = std::min(m_unchangedTail, std::max(0, count - (position + added)));
    m_readStale = true;
}

NoteText NoteTextView::noteAttributedText() const
{
    const QTextDocument &text = *document();
    if (m_read && !m_readStale) return *m_read;
    const bool pieces = NoteRichText::holdsPieces(text);
    const int count = text.characterCount();
    const int head = m_unchangedHead;
    const int tail = m_unchangedTail;
    // Reads whole when the pieces of long lines make note and document positions differ.
    if (!m_read || pieces || head > count - tail || head > m_readCount - tail) {
        m_read = NoteRichText::read(text);
    } else {
        // The paragraphs the edits touched, read again in place of what they were.
        const QTextBlock first = text.findBlock(head);
        const QTextBlock last = text.findBlock(std::min(count - tail, count - 1));
        const int start = first.position();
        const int end = last.position() + last.length();
        const int after = count - end; // unchanged, at the end
        const int oldEnd = std::min(m_readCount - after, m_readCount - 1);
        m_read->replace(start, oldEnd - start, NoteRichText::read(text, start, end));
    }
    m_readCount = count;
    m_unchangedHead = std::numeric_limits<int>::max();
    m_unchangedTail = std::numeric_limits<int>::max();
    m_readStale = false;
    return *m_read;
}

void NoteTextView::normalizeAttributes()
{
    if (m_presenting) return;
    m_presenting = true;
    // Normalizing joins the edit that made the change; with no edit to join (a fresh history) it stays
    // out of the history altogether.
    QTextDocument *text = document();
    const bool fresh = text->availableUndoSteps() == 0 && text->availableRedoSteps() == 0 && text->isUndoRedoEnabled();
    if (fresh) text->setUndoRedoEnabled(false);
    NoteRichText::normalize(*text, m_prompt, 0, -1, &m_inForm);
    m_changed.reset();
    if (fresh) text->setUndoRedoEnabled(true);
    if (m_prompt) resetTypingAttributes();
    applyForeground();
    m_presenting = false;
}

void NoteTextView::resetTypingAttributes() { setCurrentCharFormat(NoteRichText::characterFormat(NoteRichText::baseAttributes(), m_prompt)); }

void NoteTextView::applyForeground()
{
    // Drawn through the palette, so the colour never enters the document or its undo history.
    QPalette colours = palette();
    colours.setColor(QPalette::Text, m_foreground);
    setPalette(colours);
}

void NoteTextView::documentChanged()
{
    if (m_presenting) return;
    // After an edit only the blocks it touched can be out of form: normalizing them keeps a keystroke
    // in a long note cheap.
    if (m_changed) {
        const std::pair<int, int> range = *m_changed;
        m_changed.reset();
        m_presenting = true;
        if (m_written && range.first <= m_written->first && m_written->second <= range.second) {
            NoteRichText::normalize(*document(), m_prompt, range.first, m_written->first - 1, &m_inForm);
            NoteRichText::normalize(*document(), m_prompt, m_written->second, range.second, &m_inForm);
        } else {
            NoteRichText::normalize(*document(), m_prompt, range.first, range.second, &m_inForm);
        }
        if (m_prompt) resetTypingAttributes();
        m_presenting = false;
    } else {
        normalizeAttributes();
    }
    // A long edit in parts is one change, reported at its end.
    if (!m_parts) Q_EMIT textDidChange();
}

void NoteTextView::undoCommandAdded()
{
    const int count = document()->availableUndoSteps();
    m_steps.erase(std::remove_if(m_steps.begin(), m_steps.end(), [count](const Step &step) { return step.after >= count; }), m_steps.end());
    m_sizes.erase(std::remove_if(m_sizes.begin(), m_sizes.end(), [count](const Sized &step) { return step.after >= count; }), m_sizes.end());
    const Counts now = counts();
    const Counts added{now.characters - m_counted.characters, now.blocks - m_counted.blocks, 0};
    // Normalizing joins the edit it follows: one step, as Undo takes them.
    if (m_presenting && !m_sizes.isEmpty() && m_sizes.back().after == m_counted.steps) {
        m_sizes.back().after = count;
        m_sizes.back().added.characters += added.characters;
        m_sizes.back().added.blocks += added.blocks;
    } else {
        m_sizes.push_back({m_counted.steps, count, added});
    }
    m_counted = now;
    Q_EMIT undoStateChanged();
}

QString NoteTextView::undoActionName() const
{
    const int count = document()->availableUndoSteps();
    for (const Step &step : m_steps) {
        if (step.after == count) return step.name;
    }
    return {};
}

QString NoteTextView::redoActionName() const
{
    const int count = document()->availableUndoSteps();
    for (const Step &step : m_steps) {
        if (step.before == count) return step.name;
    }
    return {};
}

bool NoteTextView::validateNoteCommand(Command command) const
{
    switch (command) {
    case Command::toggleBold:
    case Command::toggleItalic:
    case Command::toggleUnderline: return !isReadOnly() && !m_prompt;
    case Command::increaseIndent:
    case Command::decreaseIndent: return !isReadOnly();
    }
    return false;
}

void NoteTextView::runNoteCommand(Command command)
{
    switch (command) {
    case Command::toggleBold: toggleBold(); break;
    case Command::toggleItalic: toggleItalic(); break;
    case Command::toggleUnderline: toggleUnderline(); break;
    case Command::increaseIndent: adjustIndent(1); break;
    case Command::decreaseIndent: adjustIndent(-1); break;
    }
}

void NoteTextView::replace(int start, int end, const NoteText &text, std::optional<std::pair<int, int>> selection, const QString &actionName,
                           const std::function<void(QTextCursor &)> &more)
{
    const int before = document()->availableUndoSteps();
    QTextCursor cursor(document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    NoteRichText::insert(cursor, text, m_prompt);
    if (more) {
        more(cursor);
    } else {
        // The inserted paragraphs are in form as written: only the first and the last, which join what
        // was there, are normalized.
        const QTextBlock first = document()->findBlock(start);
        if (first.next().isValid() && first.next().position() < cursor.block().position()) m_written = {first.next().position(), cursor.block().position()};
    }
    cursor.endEditBlock();
    m_written.reset();
    if (selection) {
        // Note positions: the pieces of long lines may lie elsewhere after the edit.
        QTextCursor selected(document());
        selected.setPosition(documentPosition(selection->first));
        selected.setPosition(documentPosition(selection->second), QTextCursor::KeepAnchor);
        setTextCursor(selected);
    } else {
        setTextCursor(cursor);
    }
    const int after = document()->availableUndoSteps();
    if (after != before) m_steps.push_back({before, after, actionName});
    Q_EMIT undoStateChanged();
}

void NoteTextView::toggleFontTrait(bool bold, const QString &actionName)
{
    if (isReadOnly() || m_prompt) return;
    const QTextCursor cursor = textCursor();
    const auto has = [bold](const NoteAttributes &a) { return bold ? a.bold : a.italic; };
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = currentCharFormat();
        const NoteAttributes current = NoteRichText::attributes(typing, cursor.blockFormat());
        if (bold) typing.setFontWeight(current.bold ? QFont::Normal : QFont::Bold);
        else typing.setFontItalic(!current.italic);
        setCurrentCharFormat(typing);
        return;
    }
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    NoteText piece = NoteRichText::read(*document(), start, end);
    bool all = true;
    for (const NoteRun &run : piece.runs()) all = all && has(run.attributes);
    piece.change(0, piece.length(), [bold, all](NoteAttributes &a) { (bold ? a.bold : a.italic) = !all; });
    replace(start, end, piece, std::pair{notePosition(start), notePosition(end)}, actionName);
}

void NoteTextView::toggleUnderline()
{
    if (isReadOnly() || m_prompt) return;
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) {
        QTextCharFormat typing = currentCharFormat();
        typing.setFontUnderline(!typing.fontUnderline());
        setCurrentCharFormat(typing);
        return;
    }
    const int start = cursor.selectionStart(), end = cursor.selectionEnd();
    NoteText piece = NoteRichText::read(*document(), start, end);
    bool all = true;
    for (const NoteRun &run : piece.runs()) all = all && run.attributes.underline;
    piece.change(0, piece.length(), [all](NoteAttributes &a) { a.underline = !all; });
    replace(start, end, piece, std::pair{notePosition(start), notePosition(end)}, QStringLiteral("Underline"));
}

int NoteTextView::notePosition(int position) const { return NoteRichText::notePosition(*document(), position); }

int NoteTextView::documentPosition(qsizetype position) const { return NoteRichText::documentPosition(*document(), position); }

std::pair<int, int> NoteTextView::block(const QString &string, int start, int end) const
{
    const int last = std::max(start, end - 1);
    const NoteParagraphRange first = noteParagraphAt(string, start);
    const NoteParagraphRange final = noteParagraphAt(string, last);
    return {int(first.start), int(final.start + final.length)};
}

void NoteTextView::adjustIndent(int direction)
{
    if (isReadOnly()) return;
    const QTextCursor cursor = textCursor();
    // Paragraphs are the note's: a long line laid out in pieces is one paragraph.
    const int selectionStart = notePosition(cursor.selectionStart()), selectionEnd = notePosition(cursor.selectionEnd());
    const QString string = noteAttributedText().string();
    const auto [blockStart, blockEnd] = block(string, selectionStart, selectionStart + std::max(selectionEnd - selectionStart - 1, 0) + 1);
    if (m_prompt) {
        adjustPromptIndent(blockStart, blockEnd, direction);
        return;
    }
    const auto shifted = [direction](NoteParagraph p) {
        const double shift = direction > 0 ? indentStep : (p.firstLineHeadIndent >= indentStep ? -indentStep : -p.firstLineHeadIndent);
        p.firstLineHeadIndent += shift;
        p.headIndent = std::max(0.0, p.headIndent + shift);
        for (double &stop : p.tabStops) stop = std::max(0.0, stop + shift);
        return p;
    };
    if (blockEnd == blockStart) {
        // The caret on an empty last line: only the typing paragraph changes.
        NoteParagraph typing = NoteRichText::attributes(currentCharFormat(), cursor.blockFormat()).paragraph;
        const NoteParagraph changed = shifted(typing);
        QTextBlockFormat format = cursor.blockFormat();
        format.setLeftMargin(changed.headIndent);
        format.setTextIndent(changed.firstLineHeadIndent - changed.headIndent);
        QTextCursor typingCursor = textCursor();
        const bool presenting = m_presenting;
        m_presenting = true;
        typingCursor.joinPreviousEditBlock();
        typingCursor.setBlockFormat(format);
        typingCursor.endEditBlock();
        m_presenting = presenting;
        return;
    }
    const int documentStart = documentPosition(blockStart), documentEnd = documentPosition(blockEnd);
    const NoteText before = NoteRichText::read(*document(), documentStart, documentEnd);
    NoteText piece;
    for (const NoteRun &run : before.runs()) {
        NoteAttributes a = run.attributes;
        a.paragraph = shifted(a.paragraph);
        piece.append(run.text, a);
    }
    if (piece == before) return;
    replace(documentStart, documentEnd, piece, std::pair{selectionStart, selectionEnd},
            direction > 0 ? QStringLiteral("Increase Indent") : QStringLiteral("Decrease Indent"));
}

void NoteTextView::adjustPromptIndent(int blockStart, int blockEnd, int direction)
{
    const int documentStart = documentPosition(blockStart), documentEnd = documentPosition(blockEnd);
    NoteText piece = NoteRichText::read(*document(), documentStart, documentEnd);
    const QString text = piece.string();
    QList<std::pair<qsizetype, qsizetype>> edits;
    QList<qsizetype> starts{0};
    for (const NoteParagraphRange &range : noteParagraphs(text)) {
        if (range.start + range.length < text.size()) starts.push_back(range.start + range.length);
    }
    for (qsizetype start : starts) {
        if (direction > 0) {
            edits.push_back({start, 0});
        } else if (start < text.size() && text[start] == QLatin1Char('\t')) {
            edits.push_back({start, 1});
        } else if (start < text.size() && text[start] == QLatin1Char(' ')) {
            qsizetype n = 0;
            while (n < 4 && start + n < text.size() && text[start + n] == QLatin1Char(' ')) ++n;
            edits.push_back({start, n});
        }
    }
    if (edits.isEmpty()) return;
    for (auto it = edits.crbegin(); it != edits.crend(); ++it)
        piece.replace(it->first, it->second, direction > 0 ? NoteText(QStringLiteral("\t")) : NoteText());
    const auto remap = [&edits, blockStart, direction](int x) {
        int result = x;
        for (const auto &[offset, count] : edits) {
            const int at = blockStart + int(offset);
            if (at > x) continue;
            result += direction > 0 ? 1 : -std::min(x - at, int(count));
        }
        return result;
    };
    const QTextCursor cursor = textCursor();
    const int start = remap(notePosition(cursor.selectionStart()));
    const int end = std::max(start, remap(notePosition(cursor.selectionEnd())));
    replace(documentStart, documentEnd, piece, std::pair{start, end},
            direction > 0 ? QStringLiteral("Increase Indent") : QStringLiteral("Decrease Indent"));
}

bool NoteTextView::admits(qsizetype added, Entry entry)
{
    const QTextCursor cursor = textCursor();
    if (fits(added, cursor.selectionStart(), cursor.selectionEnd())) return true;
    Q_EMIT pasteRefused(noteBoundNotice(entry));
    return false;
}

bool NoteTextView::fits(qsizetype added, int start, int end) const
{
    if (added <= 0) return true;
    // The document counts a character more than the note, and one per piece of a long line: only near
    // the bound are the pieces counted.
    const qsizetype upper = qsizetype(document()->characterCount() - 1) - (end - start);
    if (upper + added <= NoteRichText::noteLimit) return true;
    const qsizetype kept = notePosition(document()->characterCount() - 1) - (notePosition(end) - notePosition(start));
    return kept + added <= NoteRichText::noteLimit;
}

QString NoteTextView::noteBoundNotice(Entry entry)
{
    switch (entry) {
    case Entry::typing: return QString::fromUtf8(NoteRichText::noteFullText);
    case Entry::paste: return QString::fromUtf8(NoteRichText::noteTooLargeText);
    case Entry::drop: return QString::fromUtf8(NoteRichText::noteDropTooLargeText);
    }
    return {};
}

void NoteTextView::insertPlainNewline()
{
    if (!admits(1)) return;
    QTextCursor cursor = textCursor();
    // At the start of a piece of a long line the caret's format is that of the break before it: the new
    // paragraph's separator must not be one.
    QTextCharFormat format = cursor.charFormat();
    format.clearProperty(NoteRichText::softBreakProperty);
    cursor.insertBlock(cursor.blockFormat(), format);
    setTextCursor(cursor);
    ensureCursorVisible();
}

void NoteTextView::insertNewline()
{
    const QTextCursor cursor = textCursor();
    const int location = notePosition(cursor.position());
    if (isReadOnly() || cursor.hasSelection() || location == 0 || m_prompt) return insertPlainNewline();
    const NoteText working = noteAttributedText();
    const NoteAttributes previous = working.attributesAt(location - 1);
    if (previous.paragraph.lists.isEmpty()) return insertPlainNewline();
    const NoteTextList list = previous.paragraph.lists.back();
    const QString string = working.string();
    const NoteParagraphRange paragraph = noteParagraphAt(string, location - 1);
    QString line = string.mid(paragraph.start, paragraph.length);
    while (line.endsWith(QLatin1Char('\n'))) line.chop(1);
    if (paragraph.start + line.size() != location) return insertPlainNewline();
    const QString core = line.trimmed();
    qint64 item = 0;
    qsizetype digits = 0;
    while (digits < core.size() && core[digits].isNumber()) ++digits;
    bool fits = false;
    const QString run = core.left(digits);
    const bool ascii = std::all_of(run.cbegin(), run.cend(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    if (digits > 0 && ascii) item = run.toLongLong(&fits);
    // A bullet is the same for every item: only a numbered list is counted.
    if (!fits && list.ordered()) item = NoteRichText::itemNumber(working, list, paragraph.start);
    if (core == list.marker(item)) {
        // An empty item ends the list: its marker goes and the paragraph leaves the list.
        replace(documentPosition(paragraph.start), documentPosition(paragraph.start + line.size()), NoteText(),
                std::pair{int(paragraph.start), int(paragraph.start)}, QStringLiteral("End List"),
                [this](QTextCursor &c) { NoteRichText::setParagraph(c.block(), NoteParagraph{}, m_prompt); });
        resetTypingAttributes();
        return;
    }
    if (item == std::numeric_limits<qint64>::max()) item = item - 1; // no successor: repeat the largest number
    const NoteAttributes attributes = withoutLink(previous);
    const NoteText inserted(QStringLiteral("\n") + list.marker(item + 1) + QLatin1Char('\t'), attributes);
    if (!admits(inserted.length())) return;
    // A number a digit longer may leave no room before the list's tab stop: then the list's items move
    // theirs with it, in the same step, so that their texts still line up.
    if (list.ordered() && list.marker(item + 1).size() > list.marker(item).size()) {
        NoteText longer = working;
        longer.replace(location, 0, inserted);
        const NoteText roomy = NoteRichText::withMarkerRoom(longer);
        qsizetype first = -1, end = -1;
        NoteRunCursor was(longer), now(roomy);
        for (const NoteParagraphRange &range : noteParagraphs(longer.string())) {
            if (was.at(range.start).paragraph == now.at(range.start).paragraph) continue;
            if (first < 0) first = range.start;
            end = range.start + range.length;
        }
        if (first >= 0) {
            const qsizetype added = inserted.length();
            first = std::min<qsizetype>(first, location);
            end = std::max<qsizetype>(end, location + added);
            const int caret = location + int(added);
            replace(documentPosition(first), documentPosition(end - added), roomy.mid(first, end - first), std::pair{caret, caret},
                    QStringLiteral("Continue List"));
            ensureCursorVisible();
            return;
        }
    }
    replace(cursor.position(), cursor.position(), inserted, std::nullopt, QStringLiteral("Continue List"));
    ensureCursorVisible();
}

bool NoteTextView::paste(const QMimeData &mime, bool plainOnly, bool readLater)
{
    if (isReadOnly()) return false;
    const bool plain = plainOnly || m_prompt;
    // Every list paragraph read gets its marker; where the paste lands decides which stay.
    constexpr bool startsParagraph = true;
    // The clipboard's flavours are fetched once, whichever way they are read.
    const NoteRichText::PastePayload payload = NoteRichText::pastePayload(mime, plain);
    const bool overReaderBounds = NoteRichText::pasteOverReaderBounds(payload, plain);
    if (readLater && !plain && !overReaderBounds && payload.richSize() > readElsewhere) {
        // Read on another thread, the text unchanged meanwhile; it goes in once read.
        const QTextCursor cursor = textCursor();
        m_reading = Reading{QtConcurrent::run([payload, startsParagraph] { return NoteRichText::read(payload, false, startsParagraph); }),
                            cursor.selectionStart(), cursor.selectionEnd(), isReadOnly()};
        setReadOnly(true);
        m_reader.setFuture(m_reading->read);
        return true;
    }
    std::optional<NoteText> content = NoteRichText::attributedString(payload, plain, startsParagraph);
    return insertPasted(std::move(content), !content && overReaderBounds, plain);
}

void NoteTextView::finishReading()
{
    if (!m_reading) return;
    m_reading->read.waitForFinished();
    Reading reading = std::move(*m_reading);
    m_reading.reset();
    setReadOnly(reading.readOnly);
    QTextCursor selection(document());
    selection.setPosition(std::min(reading.start, document()->characterCount() - 1));
    selection.setPosition(std::min(reading.end, document()->characterCount() - 1), QTextCursor::KeepAnchor);
    setTextCursor(selection);
    // Made read-only meanwhile (the note is no longer editable): nothing goes in.
    if (isReadOnly()) return;
    std::optional<NoteText> content = reading.read.result();
    if (content) content = NoteRichText::withMarkerRoom(*content);
    insertPasted(std::move(content), false, false);
}

void NoteTextView::dropReading()
{
    if (!m_reading) return;
    setReadOnly(m_reading->readOnly);
    m_reading.reset();
}

bool NoteTextView::insertPasted(std::optional<NoteText> content, bool overReaderBounds, bool plain, Entry entry)
{
    // More than a note should take in one step is refused whole, with a word why, as the terminal does.
    if (overReaderBounds || (content && NoteRichText::exceedsPasteLimit(*content))) {
        Q_EMIT pasteRefused(QString::fromUtf8(entry == Entry::drop ? NoteRichText::dropTooLargeText : NoteRichText::pasteTooLargeText));
        return false;
    }
    if (!content) return false;
    if (plain) content = NoteText(content->string());
    const QTextCursor cursor = textCursor();
    const NoteRichText::Landing landed = landing(*content, cursor.selectionStart(), cursor.selectionEnd());
    const int start = documentPosition(landed.start), end = documentPosition(landed.end);
    if (!fits(landed.text.length(), start, end)) {
        Q_EMIT pasteRefused(noteBoundNotice(entry));
        return false;
    }
    // Nothing left to go in (a lone marker pasted into an item's text) and nothing to replace.
    if (landed.text.isEmpty() && start == end) return false;
    if (paragraphCount(landed.text) > editInParts || removesMuch(start, end)) {
        // Many paragraphs go in (or out) a part per turn, from the next on: this one read them.
        Parts parts;
        parts.removeStart = start;
        parts.removeEnd = end;
        parts.texts = inParts(landed.text, editPartParagraphs);
        parts.at = parts.removeStart;
        parts.name = tr("Paste");
        startParts(std::move(parts), false);
        return true;
    }
    if (!isLong(landed.text)) {
        replace(start, end, landed.text, std::nullopt, tr("Paste"));
        ensureCursorVisible();
        return true;
    }
    // The text goes in at once, but its layout (a million characters take Qt a good fraction of a
    // second) is left out of the edit and done in steps on later turns, the caret brought into view
    // after them.
    holdLayout();
    replace(start, end, landed.text, std::nullopt, tr("Paste"));
    layOutInSteps(0);
    return true;
}

std::pair<qsizetype, NoteText> NoteTextView::paragraphOpening(int position) const
{
    // The pieces of a long line are one paragraph of the note.
    QTextBlock block = document()->findBlock(position);
    while (NoteRichText::continuesLine(block)) block = block.previous();
    const int end = std::min({block.position() + int(NoteRichText::openingLength), block.position() + block.length(), document()->characterCount() - 1});
    return {notePosition(block.position()), NoteRichText::read(*document(), block.position(), end)};
}

NoteRichText::Landing NoteTextView::landing(const NoteText &pasted, int start, int end) const
{
    const auto [headStart, head] = paragraphOpening(start);
    const auto [tailStart, tail] = paragraphOpening(end);
    return NoteRichText::landing(pasted, notePosition(start), notePosition(end), head, headStart, tail, tailStart);
}

void NoteTextView::holdLayout()
{
    // Held, nothing is laid out but what is drawn: neither by the edit nor by what Qt does after it
    // (it brings the caret into view). The layout in steps follows on later turns.
    noteLayout()->setHeld(true);
    // Text this long needs the scroll bar: shown first, the text is laid out at its final width. The
    // bar stays until the steps end: were it to go meanwhile, the resize would lay the text out.
    if (!m_pasteBar) {
        m_pasteBar = verticalScrollBarPolicy();
        if (*m_pasteBar == Qt::ScrollBarAsNeeded) setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
}

NoteDocumentLayout *NoteTextView::noteLayout() const { return static_cast<NoteDocumentLayout *>(document()->documentLayout()); }

bool NoteTextView::removesMuch(int start, int end) const
{
    return end > start && document()->findBlock(end).blockNumber() - document()->findBlock(start).blockNumber() > editInParts;
}

void NoteTextView::startParts(Parts parts, bool now)
{
    parts.before = document()->availableUndoSteps();
    parts.counted = counts();
    parts.readOnly = isReadOnly();
    const bool edit = !parts.undoing;
    const int start = parts.removeStart;
    m_parts = std::move(parts);
    holdLayout();
    setReadOnly(true);
    // The caret waits where the edit starts, out of the way of what goes in; neither it nor Qt's own
    // layout timers lay out meanwhile what is not in view.
    if (edit) {
        QTextCursor caret(document());
        caret.setPosition(start);
        setTextCursor(caret);
    }
    if (!m_layingOut) {
        m_layingOut = true;
        document()->documentLayout()->installEventFilter(this);
        if (QObject *control = textControl()) control->installEventFilter(this);
    }
    m_layoutStep.stop();
    if (now) partStep();
    else m_partStep.start();
}

void NoteTextView::partStep()
{
    if (!m_parts) return;
    Parts &parts = *m_parts;
    bool more = false;
    if (parts.undoing) {
        const int count = document()->availableUndoSteps();
        if (*parts.undoing) QTextEdit::undo();
        else QTextEdit::redo();
        const int now = document()->availableUndoSteps();
        more = now != count && (*parts.undoing ? now > parts.target : now < parts.target);
    } else if (parts.removeEnd > parts.removeStart) {
        // From the end, a part of paragraphs at a time.
        const QTextBlock last = document()->findBlock(parts.removeEnd);
        const int first = std::max(document()->findBlock(parts.removeStart).blockNumber(), last.blockNumber() - editPartParagraphs);
        int from = std::max(parts.removeStart, document()->findBlockByNumber(first).position());
        if (from > parts.removeStart && document()->characterAt(from).isLowSurrogate()) --from;
        QTextCursor cursor(document());
        cursor.setPosition(from);
        cursor.setPosition(parts.removeEnd, QTextCursor::KeepAnchor);
        cursor.beginEditBlock();
        cursor.removeSelectedText();
        cursor.endEditBlock();
        parts.removeEnd = from;
        more = parts.removeEnd > parts.removeStart || !parts.texts.isEmpty();
    } else if (!parts.texts.isEmpty()) {
        QTextCursor cursor(document());
        cursor.setPosition(parts.at);
        cursor.beginEditBlock();
        NoteRichText::insert(cursor, parts.texts.takeFirst(), m_prompt);
        // As in an edit transaction: only the paragraphs at the seams need normalizing.
        const QTextBlock first = document()->findBlock(parts.at);
        if (first.next().isValid() && first.next().position() < cursor.block().position()) m_written = {first.next().position(), cursor.block().position()};
        cursor.endEditBlock();
        m_written.reset();
        parts.at = cursor.position();
        more = !parts.texts.isEmpty();
    }
    if (more) m_partStep.start();
    else endParts();
}

void NoteTextView::finishParts()
{
    finishReading();
    while (m_parts) partStep();
}

void NoteTextView::endParts()
{
    Parts parts = std::move(*m_parts);
    m_parts.reset();
    m_partStep.stop();
    const int after = document()->availableUndoSteps();
    if (!parts.undoing) {
        // One step of the view's, however many of Qt's.
        m_steps.erase(std::remove_if(m_steps.begin(), m_steps.end(), [&](const Step &step) { return step.before >= parts.before; }), m_steps.end());
        m_sizes.erase(std::remove_if(m_sizes.begin(), m_sizes.end(), [&](const Sized &step) { return step.before >= parts.before; }), m_sizes.end());
        if (after != parts.before) {
            const Counts now = counts();
            m_steps.push_back({parts.before, after, parts.name});
            m_sizes.push_back({parts.before, after, {now.characters - parts.counted.characters, now.blocks - parts.counted.blocks, 0}, 0, true});
        }
        QTextCursor caret(document());
        caret.setPosition(parts.at);
        setTextCursor(caret);
    }
    m_counted = counts();
    setReadOnly(parts.readOnly);
    Q_EMIT undoStateChanged();
    Q_EMIT textDidChange();
    // Laid out, and read, in steps from the start.
    m_stepRead = NoteText();
    m_stepReadTo = 0;
    layOutInSteps(0);
}

void NoteTextView::undo() { undoOrRedo(true); }

void NoteTextView::redo() { undoOrRedo(false); }

void NoteTextView::undoOrRedo(bool undo)
{
    // A paste still being read goes in first: it is the step an Undo takes back.
    finishReading();
    // Undoing a step that removed much text brings it back, as redoing one that added it does.
    const int count = document()->availableUndoSteps();
    const auto step = std::find_if(m_sizes.cbegin(), m_sizes.cend(), [&](const Sized &s) { return (undo ? s.after : s.before) == count; });
    const int sign = undo ? -1 : 1;
    if (step != m_sizes.cend() && step->inParts) {
        Parts parts;
        parts.undoing = undo;
        parts.target = undo ? step->before : step->after;
        startParts(std::move(parts));
        return;
    }
    const bool stepped = step != m_sizes.cend() &&
                         (sign * step->added.characters > longPaste || sign * step->added.blocks > layoutStepBlocks || step->moved > longPaste);
    if (stepped) holdLayout();
    if (undo) QTextEdit::undo();
    else QTextEdit::redo();
    m_counted = counts();
    if (stepped) layOutInSteps(0);
}

NoteTextView::Counts NoteTextView::counts() const
{
    return {document()->characterCount(), document()->blockCount(), document()->availableUndoSteps()};
}

void NoteTextView::layOutInSteps(int from)
{
    if (!m_layingOut) {
        m_layingOut = true;
        // Qt goes on laying out in steps of its own that grow to 200,000 characters, and the caret's
        // blink asks for the text laid out up to the caret: both held meanwhile.
        document()->documentLayout()->installEventFilter(this);
        if (QObject *control = textControl()) control->installEventFilter(this);
    }
    m_layoutFrom = from;
    // A timer, not a posted call: it lets the window's own events and timers in before each step.
    m_layoutStep.start();
}

void NoteTextView::layOutStep()
{
    releaseLayout();
    const int from = m_layoutFrom;
    const int last = std::max(0, document()->characterCount() - 1);
    const QTextBlock beyond = document()->findBlockByNumber(document()->findBlock(from).blockNumber() + layoutStepBlocks);
    const int to = std::min({last, from + layoutStepLength, beyond.isValid() ? beyond.position() : last});
    // Asking where a block lies lays the text out up to it.
    (void)document()->documentLayout()->blockBoundingRect(document()->findBlock(to));
    if (m_stepRead && m_stepReadTo == from) {
        m_stepRead->append(NoteRichText::read(*document(), from, to));
        m_stepReadTo = to;
        if (to >= last) {
            m_read = std::move(m_stepRead);
            m_stepRead.reset();
            m_readCount = document()->characterCount();
            m_unchangedHead = std::numeric_limits<int>::max();
            m_unchangedTail = std::numeric_limits<int>::max();
            m_readStale = false;
        }
    }
    if (to < last) {
        layOutInSteps(to);
        return;
    }
    endLongPaste();
    ensureCursorVisible();
    Q_EMIT laidOut();
}

void NoteTextView::releaseLayout() { noteLayout()->setHeld(false); }

void NoteTextView::endLongPaste()
{
    m_layoutStep.stop();
    m_layingOut = false;
    releaseLayout();
    if (m_pasteBar) setVerticalScrollBarPolicy(*std::exchange(m_pasteBar, std::nullopt));
}

void NoteTextView::pasteAsPlainText()
{
    if (const QMimeData *mime = QGuiApplication::clipboard()->mimeData()) paste(*mime, true);
}

bool NoteTextView::canInsertFromMimeData(const QMimeData *source) const
{
    return source &&
           (source->hasText() || source->hasHtml() || source->hasFormat(QLatin1String(NoteRichText::rtfMimeType)) ||
            source->hasFormat(QLatin1String(NoteRichText::applicationRtfMimeType)) || source->hasFormat(QLatin1String(NoteRichText::notesMimeType)));
}

void NoteTextView::insertFromMimeData(const QMimeData *source)
{
    // A drop answers at once whether it was taken: only Qt's own paste is read later.
    if (source) paste(*source, false, true);
}

QMimeData *NoteTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    const NoteText selected = NoteRichText::read(*document(), cursor.selectionStart(), cursor.selectionEnd());
    auto *mime = new SelectionMimeData(this, notePosition(cursor.selectionStart()), notePosition(cursor.selectionEnd()));
    mime->setText(selected.string());
    if (!m_prompt) {
        if (const std::optional<QByteArray> rtf = NoteRichText::richTextData(selected)) mime->setData(QLatin1String(NoteRichText::rtfMimeType), *rtf);
    }
    return mime;
}

void NoteTextView::startDrag()
{
    auto *mime = static_cast<SelectionMimeData *>(createMimeDataFromSelection());
    mime->dragged = true;
    auto *drag = new QDrag(viewport());
    drag->setMimeData(mime);
    // Copy alone, whatever the target: Qt's own drag offers Move too and removes the selection when a
    // target outside the view answers Move, though it may have kept part of it, or nothing. The view's
    // drop moves the text within the view, as one undo step; nothing is done here once the drag ends.
    const QPointer<NoteTextView> self(this);
    drag->exec(Qt::CopyAction, Qt::CopyAction);
    if (self) {
        m_dragReading.reset();
        m_moving.reset();
    }
}

void NoteTextView::mousePressEvent(QMouseEvent *event)
{
    m_dragFrom.reset();
    m_dragged = false;
    const QTextCursor before = textCursor();
    QTextEdit::mousePressEvent(event);
    // A press in the selection that leaves it as it is (Qt waits to see whether a drag follows) may start
    // the view's own drag.
    const QTextCursor after = textCursor();
    if (event->button() != Qt::LeftButton || !before.hasSelection() || after.anchor() != before.anchor() || after.position() != before.position()) return;
    const QPoint point = event->position().toPoint();
    const int at = cursorForPosition(point).position();
    const QPointF inDocument = point + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value());
    if (at >= before.selectionStart() && at <= before.selectionEnd() && document()->documentLayout()->hitTest(inDocument, Qt::ExactHit) != -1)
        m_dragFrom = point;
}

void NoteTextView::mouseMoveEvent(QMouseEvent *event)
{
    // Qt's own drag never starts: moves with the button held after a press in the selection are the
    // view's, until the button is released.
    if ((m_dragFrom || m_dragged) && (event->buttons() & Qt::LeftButton)) {
        event->accept();
        if (!m_dragFrom || (event->position().toPoint() - *m_dragFrom).manhattanLength() <= QApplication::startDragDistance()) return;
        m_dragFrom.reset();
        m_dragged = true;
        startDrag();
        return;
    }
    QTextEdit::mouseMoveEvent(event);
}

void NoteTextView::dragEnterEvent(QDragEnterEvent *event)
{
    m_dragReading.reset();
    m_dragNoticed = false;
    // Planned before Qt's own handling, which answers with the proposed action whatever the drag asks.
    const DropPlan plan = planDrop(*event);
    QTextEdit::dragEnterEvent(event);
    answerDrag(event, plan, true);
}

void NoteTextView::dragMoveEvent(QDragMoveEvent *event)
{
    const DropPlan plan = planDrop(*event);
    QTextEdit::dragMoveEvent(event);
    answerDrag(event, plan, false);
}

void NoteTextView::dragLeaveEvent(QDragLeaveEvent *event)
{
    m_dragReading.reset();
    QTextEdit::dragLeaveEvent(event);
}

void NoteTextView::answerDrag(QDragMoveEvent *event, const DropPlan &plan, bool entering)
{
    if (plan.action != Qt::IgnoreAction) {
        event->setDropAction(plan.action);
        event->accept();
        return;
    }
    // A refused drop never comes (its source is told it is refused): the notice says why while the drag
    // is over the note, once.
    if (!plan.refusal.isEmpty() && !std::exchange(m_dragNoticed, true)) Q_EMIT pasteRefused(plan.refusal);
    // No caret where nothing would go in.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    event->setDropAction(Qt::IgnoreAction);
    // A move of the selection refused here (onto itself) may be taken elsewhere in the view, or with
    // other keys held: only with its enter taken does the view hear of its moves. The move that
    // follows every enter gives the answer.
    if (entering && plan.positional) event->accept();
    else event->ignore();
}

void NoteTextView::dropEvent(QDropEvent *event)
{
    // Qt's own drop removes a moved selection before it inserts it again, and answers every drop as
    // accepted even when the insertion is refused: a drop is made here, whole or not at all. What Qt
    // keeps of the drag (its caret, its scrolling) ends as when the drag leaves.
    QDragLeaveEvent leave;
    QTextEdit::dragLeaveEvent(&leave);
    const Qt::DropAction action = drop(*event);
    m_dragReading.reset();
    m_moving.reset();
    m_dragNoticed = false;
    event->setDropAction(action);
    // A drop ignored reports no action, so no source deletes what it offered.
    event->setAccepted(action != Qt::IgnoreAction);
}

const NoteTextView::DragReading &NoteTextView::readDrag(const QMimeData &mime)
{
    const bool plain = m_prompt;
    if (m_dragReading && m_dragReading->mime == &mime && m_dragReading->plain == plain) return *m_dragReading;
    DragReading reading{&mime, plain};
    const NoteRichText::PastePayload payload = NoteRichText::pastePayload(mime, plain);
    reading.overBounds = NoteRichText::pasteOverReaderBounds(payload, plain);
    if (!reading.overBounds) reading.content = NoteRichText::attributedString(payload, plain, true);
    if (reading.content && NoteRichText::exceedsPasteLimit(*reading.content)) reading.overBounds = true;
    if (reading.content && plain) reading.content = NoteText(reading.content->string());
    m_dragReading = std::move(reading);
    return *m_dragReading;
}

NoteTextView::DropPlan NoteTextView::planDrop(const QDropEvent &event)
{
    DropPlan plan;
    const QMimeData *mime = event.mimeData();
    if (isReadOnly() || !mime || !canInsertFromMimeData(mime)) return plan;
    plan.at = cursorForPosition(event.position().toPoint()).position();
    const QTextCursor selection = textCursor();
    const auto *own = dynamic_cast<const SelectionMimeData *>(mime);
    const bool fromHere = event.source() == viewport() || event.source() == this || (own && own->view == this);
    const bool ofSelection = selection.hasSelection() && (!own || (own->start == notePosition(selection.selectionStart()) &&
                                                                     own->end == notePosition(selection.selectionEnd())));
    // The view's own drag offers Copy alone: within the view it moves the selection, Ctrl copies it.
    const bool moves = own && own->dragged ? !(event.modifiers() & Qt::ControlModifier) : event.dropAction() == Qt::MoveAction;
    plan.positional = fromHere && ofSelection;
    if (fromHere && ofSelection && moves) {
        const int start = selection.selectionStart(), end = selection.selectionEnd();
        // Onto itself: nothing moves.
        if (plan.at >= start && plan.at <= end) return plan;
        // The note keeps its length but for markers: the bound is checked before anything is removed, and
        // the paste limit, for what comes in from elsewhere, does not apply.
        const MovePlan &move = planMove(plan.at);
        if (!fits(move.added, start, end)) {
            plan.refusal = noteBoundNotice(Entry::drop);
            return plan;
        }
        if (!move.changes()) return plan;
        plan.move = true;
        // Moved here, it is answered as copied: the drag's source (this view) then removes nothing,
        // whatever it takes the drop's target to be.
        plan.action = Qt::CopyAction;
        return plan;
    }
    // From elsewhere, or a copy: a paste at the drop's place, of what the drag brings as a paste reads it.
    const DragReading &reading = readDrag(*mime);
    if (reading.overBounds) {
        plan.refusal = QString::fromUtf8(NoteRichText::dropTooLargeText);
        return plan;
    }
    if (!reading.content) return plan;
    const NoteRichText::Landing landed = landing(*reading.content, plan.at, plan.at);
    if (landed.text.isEmpty() || !fits(landed.text.length(), documentPosition(landed.start), documentPosition(landed.end))) {
        if (!landed.text.isEmpty()) plan.refusal = noteBoundNotice(Entry::drop);
        return plan;
    }
    const Qt::DropAction proposed = event.dropAction();
    if (proposed == Qt::CopyAction || proposed == Qt::MoveAction) plan.action = proposed;
    else if (event.possibleActions() & Qt::CopyAction) plan.action = Qt::CopyAction;
    else if (event.possibleActions() & Qt::MoveAction) plan.action = Qt::MoveAction;
    return plan;
}

Qt::DropAction NoteTextView::drop(const QDropEvent &event)
{
    const DropPlan plan = planDrop(event);
    if (plan.action == Qt::IgnoreAction) {
        if (!plan.refusal.isEmpty() && !m_dragNoticed) Q_EMIT pasteRefused(plan.refusal);
        return Qt::IgnoreAction;
    }
    if (plan.move) return moveSelection(plan.at) ? plan.action : Qt::IgnoreAction;
    const QTextCursor selection = textCursor();
    QTextCursor place(document());
    place.setPosition(plan.at);
    setTextCursor(place);
    if (insertPasted(m_dragReading->content, false, false, Entry::drop)) return plan.action;
    setTextCursor(selection);
    return Qt::IgnoreAction;
}

const NoteTextView::MovePlan &NoteTextView::planMove(int to)
{
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart(), end = selection.selectionEnd();
    // Read as a paste reads it: every list paragraph of it with its marker.
    if (!m_moving || m_moving->start != start || m_moving->end != end)
        m_moving = MovingText{start, end, NoteRichText::withListMarkers(NoteRichText::read(*document(), start, end)), std::nullopt};
    if (m_moving->plan && m_moving->plan->to == to) return *m_moving->plan;
    MovePlan plan;
    plan.to = to;
    const qsizetype noteStart = notePosition(start), noteEnd = notePosition(end);
    const auto [headStart, head] = paragraphOpening(start);
    const auto [tailStart, tail] = paragraphOpening(end);
    const NoteRichText::Landing &left = plan.left = NoteRichText::leaving(noteStart, noteEnd, head, headStart, tail, tailStart);
    const qsizetype leftGrowth = left.text.length() - (left.end - left.start);
    // Where the drop is once the text left; in a marker that left with it, where it was.
    const qsizetype target = notePosition(to);
    const qsizetype at = target <= left.start ? target : target >= left.end ? target + leftGrowth : left.start + left.text.length();
    const auto [openingStart, opening] = openingAfter(at, left);
    plan.landed = NoteRichText::landing(m_moving->text, at, at, opening, openingStart, opening, openingStart);
    plan.added = plan.landed.text.length() - (plan.landed.end - plan.landed.start) + leftGrowth + (noteEnd - noteStart);
    m_moving->plan = std::move(plan);
    return *m_moving->plan;
}

std::pair<qsizetype, NoteText> NoteTextView::openingAfter(qsizetype position, const NoteRichText::Landing &left) const
{
    const qsizetype filled = left.start + left.text.length();
    const qsizetype growth = left.text.length() - (left.end - left.start);
    // The paragraph the old place is in then starts where the one holding its start does now; the others
    // are as they are, those after it shifted.
    const qsizetype joined = paragraphOpening(documentPosition(left.start)).first;
    if (position <= left.start) {
        auto opening = paragraphOpening(documentPosition(position));
        if (opening.first != joined) return opening;
    } else if (position >= filled) {
        auto opening = paragraphOpening(documentPosition(position - growth));
        if (opening.first > left.end) return {opening.first + growth, std::move(opening.second)};
    }
    // Its first characters: those before the old place, what goes in there, and what follows it up to the
    // paragraph's end, all in the paragraph of the first (as the document keeps it).
    const qsizetype before = std::min(left.start, joined + NoteRichText::openingLength);
    NoteText opening = NoteRichText::read(*document(), documentPosition(joined), documentPosition(before));
    opening.append(left.text);
    if (opening.length() < NoteRichText::openingLength) {
        const int from = documentPosition(left.end);
        NoteText rest = NoteRichText::read(*document(), from, std::min(from + int(NoteRichText::openingLength), document()->characterCount() - 1));
        const qsizetype newline = rest.string().indexOf(QLatin1Char('\n'));
        opening.append(newline < 0 ? rest : rest.mid(0, newline + 1));
    }
    opening = opening.mid(0, NoteRichText::openingLength);
    if (!opening.isEmpty()) opening.setParagraph(0, opening.length(), opening.runs().first().attributes.paragraph);
    return {joined, opening};
}

bool NoteTextView::moveSelection(int to)
{
    const QTextCursor selection = textCursor();
    const int start = selection.selectionStart(), end = selection.selectionEnd();
    // Onto itself: nothing moves.
    if (to >= start && to <= end) return false;
    // Kept whole: the edit's own changes forget the planned one.
    const MovePlan plan = planMove(to);
    const NoteRichText::Landing &left = plan.left, &landed = plan.landed;
    if (!plan.changes()) return false;
    // The note keeps its length but for markers: the bound is checked before anything is removed, and
    // the paste limit, for what comes in from elsewhere, does not apply.
    if (!admits(plan.added, Entry::drop)) return false;
    const bool stepped = isLong(landed.text);
    if (stepped) holdLayout();
    const int before = document()->availableUndoSteps();
    const Counts counted = counts();
    const bool presenting = m_presenting;
    m_presenting = true;
    // Out of its old place, then in at the new one (note positions of then): one edit.
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.setPosition(documentPosition(left.start));
    cursor.setPosition(documentPosition(left.end), QTextCursor::KeepAnchor);
    NoteRichText::insert(cursor, left.text, m_prompt);
    cursor.setPosition(documentPosition(landed.start));
    cursor.setPosition(documentPosition(landed.end), QTextCursor::KeepAnchor);
    NoteRichText::insert(cursor, landed.text, m_prompt);
    cursor.endEditBlock();
    // Only where text was taken out and where it went in can the paragraphs be out of form; the ones
    // between are as they were, the moved ones as written. From the last place to the first, so that
    // cutting a long line leaves the note positions before it where they were.
    const qsizetype length = landed.text.length();
    const qsizetype leftAt = landed.start >= left.start + left.text.length() ? left.start : left.start + length - (landed.end - landed.start);
    QList<qsizetype> seams{landed.start, landed.start + length, leftAt, leftAt + left.text.length()};
    std::sort(seams.begin(), seams.end(), std::greater<>());
    seams.erase(std::unique(seams.begin(), seams.end()), seams.end());
    for (qsizetype seam : seams)
        NoteRichText::normalize(*document(), m_prompt, documentPosition(std::max<qsizetype>(0, seam - 1)), documentPosition(seam), &m_inForm);
    m_changed.reset();
    if (m_prompt) resetTypingAttributes();
    m_presenting = presenting;
    const int after = document()->availableUndoSteps();
    if (after != before) m_steps.push_back({before, after, tr("Move")});
    // Its size: the markers added or taken, and what moved laid out again by its Undo and Redo.
    m_sizes.erase(std::remove_if(m_sizes.begin(), m_sizes.end(), [before](const Sized &step) { return step.before >= before; }), m_sizes.end());
    const Counts now = counts();
    if (after != before) m_sizes.push_back({before, after, {now.characters - counted.characters, now.blocks - counted.blocks, 0}, int(length)});
    m_counted = now;
    // The moved text selected at its new place (not the marker the rest of an item got after it).
    QTextCursor placed(document());
    placed.setPosition(documentPosition(landed.start));
    placed.setPosition(documentPosition(landed.start + length - landed.marker), QTextCursor::KeepAnchor);
    setTextCursor(placed);
    Q_EMIT undoStateChanged();
    Q_EMIT textDidChange();
    if (stepped) layOutInSteps(0);
    else ensureCursorVisible();
    return true;
}

bool NoteTextView::stepOverPieceBreak(QKeyEvent *event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const bool atPieceStart = cursor.atBlockStart() && NoteRichText::continuesLine(block);
    const bool atPieceEnd = cursor.atBlockEnd() && NoteRichText::continuesLine(block.next());
    if (!atPieceStart && !atPieceEnd) return false;
    // The break between two pieces of one line is no character: these keys act on the one beyond it.
    const int position = notePosition(cursor.position());
    const QString string = noteAttributedText().string();
    const auto before = [&string](int at) { return at >= 2 && string[at - 1].isLowSurrogate() && string[at - 2].isHighSurrogate() ? at - 2 : at - 1; };
    const auto after = [&string](int at) { return at + 2 <= string.size() && string[at].isHighSurrogate() && string[at + 1].isLowSurrogate() ? at + 2 : at + 1; };
    const bool shift = modifiers == Qt::ShiftModifier;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete: {
        if (modifiers != Qt::NoModifier || cursor.hasSelection() || isReadOnly()) return false;
        const bool backwards = event->key() == Qt::Key_Backspace;
        if ((backwards && position == 0) || (!backwards && position >= string.size())) return false;
        // The character and the break go together; the pieces join.
        QTextCursor range(document());
        range.setPosition(backwards ? documentPosition(before(position)) : cursor.position());
        range.setPosition(backwards ? cursor.position() : documentPosition(after(position)), QTextCursor::KeepAnchor);
        range.removeSelectedText();
        setTextCursor(range);
        return true;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if ((modifiers != Qt::NoModifier && !shift) || (cursor.hasSelection() && !shift)) return false;
        const bool left = event->key() == Qt::Key_Left;
        if ((left && (!atPieceStart || position == 0)) || (!left && (!atPieceEnd || position >= string.size()))) return false;
        cursor.setPosition(documentPosition(left ? before(position) : after(position)), shift ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        setTextCursor(cursor);
        return true;
    }
    default: return false;
    }
}

bool NoteTextView::eventFilter(QObject *watched, QEvent *event)
{
    // Qt's own layout steps and the caret's blink wait until ours have laid the text out (they then
    // find nothing to do).
    if (m_layingOut && event->type() == QEvent::Timer && (watched == document()->documentLayout() || watched == textControl())) return true;
    return QTextEdit::eventFilter(watched, event);
}

QObject *NoteTextView::textControl() const
{
    // The object that edits for QTextEdit and blinks its caret (Qt's, with no public name).
    for (QObject *child : children())
        if (child->inherits("QWidgetTextControl")) return child;
    return nullptr;
}

void NoteTextView::keyPressEvent(QKeyEvent *event)
{
    // A key waits for the long edit before it, not lost to it.
    if (m_parts || m_reading) finishParts();
    if (!isReadOnly() && textCursor().hasSelection()) {
        const QTextCursor selection = textCursor();
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier | Qt::ControlModifier);
        const bool cut = event == QKeySequence::Cut;
        const bool erase = (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete) && modifiers == Qt::NoModifier;
        const bool typed = typesText(event);
        if ((cut || erase || typed) && removesMuch(selection.selectionStart(), selection.selectionEnd())) {
            // Many paragraphs go a part per turn, and what is typed over them comes after, in the same step.
            if (cut) copy();
            Parts parts;
            parts.removeStart = selection.selectionStart();
            parts.removeEnd = selection.selectionEnd();
            parts.at = parts.removeStart;
            if (typed) parts.texts = {NoteText(event->text(), NoteRichText::attributes(currentCharFormat(), selection.blockFormat()))};
            startParts(std::move(parts));
            event->accept();
            return;
        }
    }
    if (!isReadOnly() && (event == QKeySequence::Undo || event == QKeySequence::Redo)) {
        undoOrRedo(event == QKeySequence::Undo);
        event->accept();
        return;
    }
    if (stepOverPieceBreak(event)) {
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        insertNewline();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_V && event->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
        pasteAsPlainText();
        event->accept();
        return;
    }
    // A typed character past the note's bound is refused as a paste of it would be.
    if (!isReadOnly() && typesText(event) && !admits(event->text().size())) {
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
}

bool NoteTextView::typesText(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) return false;
    return text == QStringLiteral("\t") || std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint() || c.isSurrogate(); });
}

void NoteTextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_parts || m_reading) finishParts();
    if (!isReadOnly() && !event->commitString().isEmpty()) {
        const qsizetype replaced = event->replacementLength() > 0 ? event->replacementLength() : 0;
        if (!admits(event->commitString().size() - replaced)) {
            event->accept();
            return;
        }
    }
    QTextEdit::inputMethodEvent(event);
}

void NoteTextView::mouseReleaseEvent(QMouseEvent *event)
{
    m_dragFrom.reset();
    // The button of a drag the view made: Qt's text control, which never saw the drag start, would take
    // it for a click in the selection and put the caret there.
    if (std::exchange(m_dragged, false) && event->button() == Qt::LeftButton) {
        event->accept();
        return;
    }
    QTextEdit::mouseReleaseEvent(event);
    // Links open only on Ctrl+click, and only those a note may keep.
    if (event->button() != Qt::LeftButton || !(event->modifiers() & Qt::ControlModifier)) return;
    const QString target = anchorAt(event->position().toPoint());
    if (!target.isEmpty() && NoteRtf::acceptedLink(target)) QDesktopServices::openUrl(QUrl(target));
}

} // namespace orvane
