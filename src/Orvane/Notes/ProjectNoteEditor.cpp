#include "Orvane/Notes/ProjectNoteEditor.h"

#include "Orvane/Notes/NoteFormatMenu.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteTextView.h"
#include "OrvanePresentation/AppModel/DesignPalette.h"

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

// Lets the editor set the inset of its plain text view.
class InsetPlainTextEdit : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;
};

} // namespace

ProjectNoteEditor::ProjectNoteEditor(ChangeHandler onChange, QWidget *parent) : QWidget(parent), m_onChange(std::move(onChange))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new NoteTextView(this);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_view->setLineWrapMode(QTextEdit::WidgetWidth);
    layout->addWidget(m_view);
    connect(m_view, &NoteTextView::textDidChange, this, &ProjectNoteEditor::report);
    connect(m_view, &NoteTextView::pasteRefused, this, &ProjectNoteEditor::notice);
    connect(m_view, &QTextEdit::cursorPositionChanged, this, [this] {
        if (m_view->prompt()) m_view->resetTypingAttributes();
    });
}

ProjectNoteEditor::~ProjectNoteEditor() = default;

void ProjectNoteEditor::update(const ProjectNote &note, bool editable, bool dark)
{
    m_note = note;
    installNoteFormatMenu();
    if (!m_body || *m_body != note.body || m_richText != note.richText) {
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
    m_view->setReadOnly(!editable);
    const DesignPalette &palette = dark ? DesignPalette::dark : DesignPalette::light;
    m_view->setForeground(colour(palette.text));
    applyColours(m_view, dark);
    // Qt has no update before every event: the shortcuts follow this view's new state at once.
    installNoteFormatMenu();
}

void ProjectNoteEditor::report()
{
    const NoteText text = m_view->noteAttributedText();
    std::optional<QByteArray> richText;
    if (m_note.richText || m_richText || NoteRichText::hasFormatting(text)) richText = NoteRichText::richTextData(text);
    const QString body = text.string();
    if (m_body && *m_body == body && richText == m_richText) return;
    m_body = body;
    m_richText = richText;
    if (m_onChange) m_onChange(body, richText);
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
