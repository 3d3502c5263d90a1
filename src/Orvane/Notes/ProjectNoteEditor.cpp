#include "Orvane/Notes/ProjectNoteEditor.h"

#include "Orvane/Notes/NoteFormatMenu.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextView.h"
#include "OrvanePresentation/AppModel/DesignPalette.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtGui/QFontDatabase>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

QColor colour(DesignColor value) { return QColor::fromRgbF(float(value.red()), float(value.green()), float(value.blue()), 1); }

// Text, surface and accent (the caret's colour) of the palette into a widget's palette.
void applyColours(QWidget *view, bool dark)
{
    const DesignPalette &palette = dark ? DesignPalette::dark : DesignPalette::light;
    QPalette colours = view->palette();
    colours.setColor(QPalette::Base, colour(palette.surface));
    colours.setColor(QPalette::Window, colour(palette.surface));
    colours.setColor(QPalette::Text, colour(palette.text));
    view->setPalette(colours);
    view->setProperty("insertionPointColor", colour(palette.accent));
}

// Characters of a note whose edits are reported in the key's own event: reading and writing it whole
// stays within a few milliseconds.
constexpr int reportedAtOnce = 32768;

// Lets the editor set the inset of its plain text view.
class InsetPlainTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;
};

} // namespace

ProjectNoteEditor::ProjectNoteEditor(ChangeHandler onChange, QWidget *parent, RichTextWriter writer)
    : QWidget(parent), m_onChange(std::move(onChange)), m_write(writer ? std::move(writer) : RichTextWriter(&NoteRichText::richTextData))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new NoteTextView(this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setLineWrapMode(QTextEdit::WidgetWidth);
    layout->addWidget(m_view);
    m_reportStep.setSingleShot(true);
    m_reportStep.setInterval(0);
    connect(&m_reportStep, &QTimer::timeout, this, &ProjectNoteEditor::startReport);
    connect(&m_writer, &QFutureWatcherBase::finished, this, &ProjectNoteEditor::richTextWritten);
    m_view->installEventFilter(this);
    connect(m_view, &NoteTextView::textDidChange, this, &ProjectNoteEditor::textChanged);
    connect(m_view, &NoteTextView::pasteRefused, this, &ProjectNoteEditor::notice);
    // A long edit's text is read in the steps that lay it out: what is held back is reported after them.
    connect(m_view, &NoteTextView::laidOut, this, [this] {
        if (m_unreported && !m_writer.isRunning()) m_reportStep.start();
    });
    connect(m_view, &QTextEdit::cursorPositionChanged, this, [this] {
        if (m_view->prompt()) m_view->resetTypingAttributes();
    });
}

ProjectNoteEditor::~ProjectNoteEditor()
{
    // What is being written needs nothing of the editor; its result is dropped. The host may be going
    // away too: it flushes before, not during, its end.
    m_writer.disconnect(this);
    m_view->removeEventFilter(this);
}

void ProjectNoteEditor::update(const ProjectNote &note, bool editable, bool dark)
{
    const int entered = ++m_updates;
    // The note as last reported (or loaded) is no change from elsewhere: edits held back since go on
    // their way (a long note's RTF is written on another thread), never written here and now.
    const bool echo = m_body && *m_body == note.body && m_richText == note.richText;
    if (!echo && (m_unreported || m_view->isEditingInParts())) {
        flush();
        // The host answered the report with an update of its own, of the note as it now is.
        if (m_updates != entered) return;
    }
    m_note = note;
    installNoteFormatMenu();
    if (!echo && (!m_body || *m_body != note.body || m_richText != note.richText)) {
        const int location = m_view->notePosition(m_view->textCursor().position());
        // Loading is no edit: it reports nothing.
        const QSignalBlocker blocker(m_view);
        m_view->setContent(NoteRichText::attributedString(note));
        QTextCursor caret = m_view->textCursor();
        caret.setPosition(m_view->documentPosition(std::min(location, int(note.body.size()))));
        m_view->setTextCursor(caret);
        m_body = note.body;
        m_richText = note.richText;
    }
    m_view->setPrompt(note.isPrompt);
    m_view->setEditable(editable);
    const DesignPalette &palette = dark ? DesignPalette::dark : DesignPalette::light;
    m_view->setForeground(colour(palette.text));
    applyColours(m_view, dark);
    // Qt has no update before every event: the shortcuts follow this view's new state at once.
    installNoteFormatMenu();
}

void ProjectNoteEditor::textChanged()
{
    ++m_edits;
    if (!m_unreported && m_view->document()->characterCount() <= reportedAtOnce) {
        report();
        return;
    }
    if (!m_unreported && !m_note.richText && !m_richText && !m_view->isLayingOut()) {
        // Without RTF to write, the report is the text alone, read again only where it changed.
        const NoteText text = m_view->noteAttributedText();
        if (!NoteRichText::hasFormatting(text)) {
            m_reported = m_edits;
            deliver(text.string(), std::nullopt);
            return;
        }
    }
    m_unreported = true;
    if (!m_writer.isRunning()) m_reportStep.start();
}

void ProjectNoteEditor::flush()
{
    // A long edit going in parts is made whole first: nothing of it is left out of the report.
    m_view->finishParts();
    if (!m_unreported) return;
    report();
}

bool ProjectNoteEditor::needsRichText(const NoteText &text) const { return m_note.richText || m_richText || NoteRichText::hasFormatting(text); }

void ProjectNoteEditor::report()
{
    m_reportStep.stop();
    m_unreported = false;
    m_reported = m_edits;
    const NoteText text = m_view->noteAttributedText();
    std::optional<QByteArray> richText;
    if (needsRichText(text)) richText = NoteRichText::richTextData(text);
    const QString body = text.string();
    if (richText) NoteRichText::remember(m_note.id, *richText, body, text);
    deliver(body, richText);
}

void ProjectNoteEditor::startReport()
{
    // While a long edit is laid out, its text is read in the same steps: the report waits for them.
    if (!m_unreported || m_writer.isRunning() || m_view->isLayingOut()) return;
    const NoteText text = m_view->noteAttributedText();
    if (!needsRichText(text)) {
        m_unreported = false;
        m_reported = m_edits;
        deliver(text.string(), std::nullopt);
        return;
    }
    m_writing = m_edits;
    m_writingText = text;
    m_writingBody = text.string();
    m_writer.setFuture(QtConcurrent::run([write = m_write, text] { return write(text); }));
}

void ProjectNoteEditor::richTextWritten()
{
    const std::optional<QByteArray> richText = m_writer.future().result();
    // Unless a flush since has reported as much or more.
    if (m_writing > m_reported) {
        m_reported = m_writing;
        if (m_reported == m_edits) m_unreported = false;
        // Shown again, the note is what it was written from.
        if (richText) NoteRichText::remember(m_note.id, *richText, m_writingBody, m_writingText);
        deliver(m_writingBody, richText);
    }
    m_writingText = {};
    // Edits made while it was written (after a flush too) are reported next.
    if (m_unreported) m_reportStep.start();
}

void ProjectNoteEditor::deliver(const QString &body, const std::optional<QByteArray> &richText)
{
    if (m_body && *m_body == body && richText == m_richText) return;
    m_body = body;
    m_richText = richText;
    if (m_onChange) m_onChange(body, richText);
}

void ProjectNoteEditor::hideEvent(QHideEvent *event)
{
    flush();
    QWidget::hideEvent(event);
}

bool ProjectNoteEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::FocusOut) flush();
    return QWidget::eventFilter(watched, event);
}

ProjectTextEditor::ProjectTextEditor(std::function<void(const QString &)> write, QWidget *parent) : QWidget(parent), m_write(std::move(write))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new InsetPlainTextEdit(this);
    m_view = view;
    m_view->setObjectName(QString::fromLatin1(NoteTextView::identifier));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setUndoRedoEnabled(true);
    // The inset, drawn in the surface colour.
    view->setViewportMargins(16, 12, 16, 12);
    m_view->setAutoFillBackground(true);
    layout->addWidget(m_view);
    connect(m_view, &QPlainTextEdit::textChanged, this, [this] {
        if (m_write) m_write(m_view->toPlainText());
    });
}

ProjectTextEditor::~ProjectTextEditor() = default;

void ProjectTextEditor::update(const QString &text, bool monospaced, bool editable, bool dark)
{
    if (m_view->toPlainText() != text) {
        const QSignalBlocker blocker(m_view);
        m_view->setPlainText(text);
    }
    QFont font = monospaced ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(13);
    if (monospaced) font.setWeight(QFont::Normal);
    m_view->setFont(font);
    applyColours(m_view, dark);
    m_view->setReadOnly(!editable);
}

} // namespace orvane
