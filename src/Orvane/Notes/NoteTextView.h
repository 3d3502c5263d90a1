#pragma once
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteText.h"

#include <QtCore/QFutureWatcher>
#include <QtCore/QMap>
#include <QtCore/QTimer>
#include <QtGui/QColor>
#include <QtWidgets/QTextEdit>

#include <optional>

class QMimeData;

namespace orvane {

class NoteDocumentLayout;

// The editable view of one note's text. After every change its document carries only the note attribute
// set (a prompt in its monospaced display form); the text colour is the palette's, never the document's;
// every command that rewrites text is one undo step with a name.
class NoteTextView : public QTextEdit {
    Q_OBJECT
public:
    enum class Command { toggleBold, toggleItalic, toggleUnderline, increaseIndent, decreaseIndent };

    static constexpr auto identifier = "project-text-editor";
    static constexpr double indentStep = 24;

    explicit NoteTextView(QWidget *parent = nullptr);
    ~NoteTextView() override;

    bool prompt() const { return m_prompt; }
    // A different value brings the text into the other display form.
    void setPrompt(bool prompt);
    QColor foreground() const { return m_foreground; }
    void setForeground(const QColor &color);

    // Replaces the whole text (a fresh undo history); the host restores the selection.
    void setContent(const NoteText &text);
    // The note's own text: normalized, never the prompt display form.
    NoteText noteAttributedText() const;
    void normalizeAttributes();
    // Typing attributes: the note kind's base font only.
    void resetTypingAttributes();
    void applyForeground();

    bool validateNoteCommand(Command command) const;
    void runNoteCommand(Command command);
    void toggleBold() { toggleFontTrait(true, QStringLiteral("Bold")); }
    void toggleItalic() { toggleFontTrait(false, QStringLiteral("Italic")); }
    void toggleUnderline();
    void adjustIndent(int direction);
    // Return: continues or ends a list, else a plain newline.
    void insertNewline();
    // `readLater`: a long rich paste is read on another thread, the view read-only meanwhile, and goes in
    // once read (true is returned, whatever happens then); Qt's own paste, from the keyboard or a menu.
    bool paste(const QMimeData &mime, bool plainOnly, bool readLater = false);
    void pasteAsPlainText();

    // The note's position of a position in the view's document, and back: the pieces a long line is
    // laid out in are one line of the note.
    int notePosition(int position) const;
    int documentPosition(qsizetype position) const;

    // Undo and Redo: a step that brings back much text is laid out in steps, as a long paste is.
    void undo();
    void redo();

    // Whether a long edit's text is still being laid out in steps (or still going in, in parts).
    bool isLayingOut() const { return m_layingOut || !m_loadParts.isEmpty() || m_parts.has_value() || m_reading.has_value(); }
    // Whether a long edit (a paste or deletion of many paragraphs, or the Undo or Redo of one) still goes
    // a part per turn, the view read-only meanwhile; a long paste still being read is one too.
    bool isEditingInParts() const { return m_parts.has_value() || m_reading.has_value(); }
    // Makes what is left of a long edit at once (a paste being read waits for its reading).
    void finishParts();
    // Whether a long note is still going into the view, a part per turn (the view read-only meanwhile).
    bool isLoading() const { return !m_loadParts.isEmpty(); }
    // Read-only or not, once a note shown in parts is all in.
    void setEditable(bool editable);

    // The names of the steps Edit > Undo and Redo would take ("Bold"); empty for unnamed typing.
    QString undoActionName() const;
    QString redoActionName() const;

Q_SIGNALS:
    // After a change of the text or its formatting, once the text is normalized.
    void textDidChange();
    // The undo and redo availability or names may have changed.
    void undoStateChanged();
    // Text typed, pasted or dropped was refused; the sentence says what and why.
    void pasteRefused(const QString &notice);
    // The text of a long edit (a paste, a note shown, an Undo or Redo) is laid out whole and its caret in view.
    void laidOut();
    // The last part of a note shown in parts is in.
    void loaded();

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    QMimeData *createMimeDataFromSelection() const override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // How text comes in, for the word a refusal says.
    enum class Entry { typing, paste, drop };
    void toggleFontTrait(bool bold, const QString &actionName);
    // The second half of a paste: what was read goes in, or the paste is refused with a word why.
    bool insertPasted(std::optional<NoteText> content, bool overReaderBounds, bool plain, Entry entry = Entry::paste);
    // Where pasted text replacing [start, end) of the document goes in, and what goes in (note positions):
    // one marker for every list paragraph it touches.
    NoteRichText::Landing landing(const NoteText &pasted, int start, int end) const;
    // The note position of the paragraph holding a document position, and its first characters.
    std::pair<qsizetype, NoteText> paragraphOpening(int position) const;
    // A long rich paste read on another thread: the selection it replaces, the read-only flag it replaced.
    struct Reading {
        QFuture<std::optional<NoteText>> read;
        int start = 0;
        int end = 0;
        bool readOnly = false;
    };
    std::optional<Reading> m_reading;
    QFutureWatcher<std::optional<NoteText>> m_reader;
    // Waits for the reading if it is still under way, then puts what it read in.
    void finishReading();
    // Forgets a reading: its text is for a note no longer shown.
    void dropReading();
    // What a drop at a viewport point did: the action taken, or IgnoreAction when it changed nothing.
    Qt::DropAction drop(const QDropEvent &event);
    // What a drop would do where the drag is now: the drag's enter and moves are answered with the
    // action the drop gives, so no source takes text as moved that the note did not take.
    struct DropPlan {
        Qt::DropAction action = Qt::IgnoreAction;
        // The selection moves to `at` (a document position), else what was read goes in there.
        bool move = false;
        int at = 0;
        // Why it is refused, when the note's bound or the paste limit refuses it.
        QString refusal;
        // A move of the view's own selection: the answer may change with the place and the keys held.
        bool positional = false;
    };
    DropPlan planDrop(const QDropEvent &event);
    void answerDrag(QDragMoveEvent *event, const DropPlan &plan, bool entering);
    // Whether the refusal of the drag now over the view was said.
    bool m_dragNoticed = false;
    // What the drag over the view brings, read once while it stays (a drop reads nothing again).
    struct DragReading {
        const QMimeData *mime = nullptr;
        bool plain = false;
        bool overBounds = false;
        std::optional<NoteText> content;
    };
    std::optional<DragReading> m_dragReading;
    const DragReading &readDrag(const QMimeData &mime);
    // The view makes its own drags of the selection: they offer Copy alone, so that whatever a target
    // outside the view answers or keeps, the note keeps its text; within the view its own drop moves it.
    void startDrag();
    // Where a press in the selection may start a drag, and whether one was made since the press.
    std::optional<QPoint> m_dragFrom;
    bool m_dragged = false;
    // A move of the selection to a document position, by the rule of a paste: what its old place
    // leaves (note positions), and where the moved text lands once it left and what goes in there (note
    // positions of then), so that every list paragraph at either place has one marker.
    struct MovePlan {
        int to = -1;
        NoteRichText::Landing left;
        NoteRichText::Landing landed;
        // Characters in place of the selection, counting the markers either place loses or gains.
        qsizetype added = 0;
        bool changes() const
        {
            return left.end > left.start || !left.text.isEmpty() || landed.end > landed.start || !landed.text.isEmpty();
        }
    };
    // The selection's text as a move takes it, read once while the selection and the text stay (a drag
    // in and out of the view reads it once, at its first enter; the drop reads nothing again), and the
    // last place planned.
    struct MovingText {
        int start = 0;
        int end = 0;
        NoteText text;
        std::optional<MovePlan> plan;
    };
    std::optional<MovingText> m_moving;
    const MovePlan &planMove(int to);
    // The first characters of the paragraph holding a note position of the note as it is once `left` is
    // done (note positions of then), and where it starts.
    std::pair<qsizetype, NoteText> openingAfter(qsizetype position, const NoteRichText::Landing &left) const;
    // Moves the selection to a document position, whole as one undo step or not at all; true when it moved.
    bool moveSelection(int to);
    void adjustPromptIndent(int blockStart, int blockEnd, int direction);
    // The edit transaction: one undo step named `actionName` replacing [start, end) (document positions)
    // with the display form of `text`; the selection afterwards is `selection` (note positions), else
    // the caret after the insertion.
    void replace(int start, int end, const NoteText &text, std::optional<std::pair<int, int>> selection, const QString &actionName,
                 const std::function<void(QTextCursor &)> &more = {});
    void documentChanged();
    // Backspace, Delete, Left and Right at the break between two pieces of a long line; true when used.
    bool stepOverPieceBreak(QKeyEvent *event);
    void undoCommandAdded();
    // The note positions of the paragraphs holding [start, end) of the note's string.
    std::pair<int, int> block(const QString &string, int start, int end) const;
    // Whether `added` more characters in place of the selection keep the note within its bound; else the
    // notice of the entry says why.
    bool admits(qsizetype added, Entry entry = Entry::typing);
    // The same in place of [start, end) of the document, saying nothing.
    bool fits(qsizetype added, int start, int end) const;
    static QString noteBoundNotice(Entry entry);
    static bool typesText(const QKeyEvent *event);
    // Return outside a list: a new paragraph, never a piece of a long line.
    void insertPlainNewline();
    // Takes the page away, so that an edit of much text is not laid out whole in the turn that makes it.
    void holdLayout();
    // Lays the text out from `from` on, a step per turn of the event loop, then shows the caret.
    void layOutInSteps(int from);
    void layOutStep();
    void undoOrRedo(bool undo);
    QObject *textControl() const;
    void releaseLayout();
    NoteDocumentLayout *noteLayout() const;
    // Stops the steps of a long paste and gives back the page and the scroll bar's policy.
    void endLongPaste();

    bool m_prompt = false;
    // The formats of the document found in display form, so that normalizing much text in form (an
    // Undo bringing back a long list) looks at each once.
    NoteRichText::FormsInForm m_inForm;
    QColor m_foreground;
    bool m_presenting = false;
    // The range the edits since the last normalization touched; none: everything.
    std::optional<std::pair<int, int>> m_changed;
    // While an edit ends: the paragraphs it wrote in form, from the start of the first to that of the last.
    std::optional<std::pair<int, int>> m_written;
    struct Step {
        int before = 0;
        int after = 0;
        QString name;
    };
    QList<Step> m_steps;
    // The characters and blocks each undo step added (negative: removed), between the undo counts
    // before and after it, and the document's counts when the last step was added, undone or redone.
    struct Counts {
        int characters = 0;
        int blocks = 0;
        int steps = 0;
    };
    struct Sized {
        int before = 0;
        int after = 0;
        Counts added;
        // Characters a move took from one place to another (undone or redone, as many are laid out again).
        int moved = 0;
        // Made in parts, each a step of Qt's: undone and redone a part per turn too.
        bool inParts = false;
    };
    QList<Sized> m_sizes;
    Counts m_counted;
    Counts counts() const;
    QTimer m_layoutStep;
    int m_layoutFrom = 0;
    bool m_layingOut = false;
    // While a long paste is laid out in steps: the bar policy it replaced.
    std::optional<Qt::ScrollBarPolicy> m_pasteBar;
    // The note as last read, and the document's length then; the edits since left the first `head` and
    // the last `tail` characters of the document as they were, so reading again reads only the
    // paragraphs between.
    void noteChanged(int position, int added);
    mutable std::optional<NoteText> m_read;
    mutable int m_readCount = 0;
    mutable int m_unchangedHead = 0;
    mutable int m_unchangedTail = 0;
    mutable bool m_readStale = false;
    // A note shown in steps is read in the same steps, up to where they have laid it out; an edit
    // before the last drops it (the note is then read whole when next asked for).
    std::optional<NoteText> m_stepRead;
    int m_stepReadTo = 0;
    // Whether the text holds right-to-left characters: without any, Qt need not look for them in every
    // paragraph it moves after an edit.
    bool m_rightToLeft = true;
    void followDirection(bool rightToLeft);
    // A long edit made a part per turn: each part a step of Qt's undo of its own, the whole one step of
    // the view's; read-only meanwhile, and its change reported once, at its end.
    struct Parts {
        // An Undo (true) or Redo (false), a part at a time until Qt's undo count is `target`.
        std::optional<bool> undoing;
        int target = 0;
        // What is still to be removed, taken from its end, then what is still to go in at `at`.
        int removeStart = 0;
        int removeEnd = 0;
        QList<NoteText> texts;
        int at = 0;
        // Qt's undo count and the document's counts before it, its name, the view's read-only flag.
        int before = 0;
        Counts counted;
        QString name;
        bool readOnly = false;
    };
    std::optional<Parts> m_parts;
    QTimer m_partStep;
    // The first part in this turn, or on the next.
    void startParts(Parts parts, bool now = true);
    void partStep();
    void endParts();
    // Whether removing [start, end) of the document is an edit of many paragraphs.
    bool removesMuch(int start, int end) const;
    QList<NoteText> m_loadParts;
    QTimer m_loadStep;
    bool m_readOnlyAfterLoading = false;
    void loadStep();
    void endLoading();
    void startSteps();
};

} // namespace orvane
