/*
 * Shows one project's notes as a list beside the current note, and turns what the user does there
 * into edits of the content model. A project snapshot, a query and the trash flag come in through
 * update(), which stores them and runs redraw(); that picks the current note, rebuilds rows and
 * menu, and brings the empty state, the Markdown preview or the text editor to the front. Changes
 * travel the other way, through changeNote() or select() into m_content.edit(). The note editor
 * can hold typed text back, so code that reads the stored note or takes the editor away has to
 * flush it first.
 */
#include "ProjectNotesEditor.h"

#include "NoteRichText.h"
#include "ProjectMarkdownPreview.h"
#include "ProjectNoteEditor.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/Content/AppProjectContent.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QUndoStack>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

// Builds the suffix of a row's object name. The row constructor and row() both go through it, so a
// lookup matches only while the two keep the same form: upper case, no braces.
QString noteIDText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// One row of the note list: pin, title (two lines at most) and kind, on the accent tint when current.
class NoteListRow final : public QWidget {
public:
    // A row is a fixed picture of the note as it was when built. It has no setters: rebuildRows()
    // replaces the rows when something they show changes.
    NoteListRow(const ProjectNote &note, bool current, std::function<void()> press, QWidget *parent)
        : QWidget(parent), m_current(current), m_press(std::move(press))
    {
        setObjectName(QStringLiteral("note-") + noteIDText(note.id));
        setAccessibleName(note.title.isEmpty() ? QStringLiteral("Untitled note") : note.title);
        setCursor(Qt::PointingHandCursor);
        const OvTheme theme = OvTheme::current();
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(4);
        // An unpinned note, or a symbol set without this image, gets no label at all, so the title
        // starts at the left edge instead of after a gap.
        if (note.pinned && OvSymbol::known(QStringLiteral("pin.fill"))) {
            auto *pin = new QLabel(this);
            pin->setObjectName(QStringLiteral("note-pin"));
            pin->setPixmap(QPixmap::fromImage(OvSymbol::image(QStringLiteral("pin.fill"), 12, theme.secondary(), devicePixelRatioF())));
            top->addWidget(pin, 0, Qt::AlignTop);
        }
        m_title = new QLabel(note.title.isEmpty() ? QStringLiteral("Untitled note") : note.title, this);
        m_title->setObjectName(QStringLiteral("note-row-title"));
        m_title->setFont(OvTheme::systemFont(13, QFont::Medium));
        m_title->setWordWrap(true);
        // Titles are typed by the user. Without this the label would guess the format, and a title
        // such as <b>Plan</b> would show as bold text instead of as it was typed.
        m_title->setTextFormat(Qt::PlainText);
        // Caps the wrapped title at two lines, with 2 pixels to spare. With a line spacing of 16
        // the limit is 34 pixels, and a third line is cut off.
        m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2 + 2);
        top->addWidget(m_title, 1);
        layout->addLayout(top);
        auto *kind = new QLabel(note.isPrompt ? QStringLiteral("Prompt") : QStringLiteral("Note"), this);
        kind->setObjectName(QStringLiteral("note-row-kind"));
        kind->setFont(OvTheme::systemFont(12));
        QPalette palette = kind->palette();
        palette.setColor(QPalette::WindowText, theme.secondary());
        kind->setPalette(palette);
        layout->addWidget(kind);
    }
    bool current() const { return m_current; }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_press) m_press();
    }
    void paintEvent(QPaintEvent *) override
    {
        // Rows that are not current paint nothing, so the list's own background shows through.
        if (!m_current) return;
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), 8, withOpacity(theme.accent(), theme.dark ? 0.13 : 0.08));
    }

private:
    bool m_current;
    std::function<void()> m_press;
    QLabel *m_title;
};

} // namespace

// The content model is held by reference and must outlive this widget. The undo function may be
// empty; it is called anew for each note change, so the stack can differ from one edit to the
// next.
ProjectNotesEditor::ProjectNotesEditor(AppProjectContent &content, std::function<QUndoStack *()> undo, QWidget *parent)
    : QWidget(parent), m_content(content), m_undo(std::move(undo))
{
    setObjectName(QStringLiteral("project-notes-editor"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list = new QScrollArea(this);
    m_list->setObjectName(QStringLiteral("note-list"));
    m_list->setFixedWidth(190);
    m_list->setWidgetResizable(true);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rowsHost = new QWidget(m_list);
    // A plain QWidget does not paint its palette's Window colour unless this is set. restyle()
    // colours the list and both dividers through that role.
    m_rowsHost->setAutoFillBackground(true);
    m_rowsLayout = new QVBoxLayout(m_rowsHost);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(4);
    // The stretch stays the last item and pushes the rows to the top. rebuildRows() counts on it
    // being there when it works out where to insert.
    m_rowsLayout->addStretch(1);
    m_list->setWidget(m_rowsHost);
    layout->addWidget(m_list);

    auto *divider = new QWidget(this);
    divider->setObjectName(QStringLiteral("note-list-divider"));
    divider->setAutoFillBackground(true);
    divider->setFixedWidth(1);
    layout->addWidget(divider);
    m_dividers << divider;

    m_detail = new QStackedWidget(this);
    layout->addWidget(m_detail, 1);

    m_noteView = new QWidget(m_detail);
    auto *noteLayout = new QVBoxLayout(m_noteView);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    noteLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(12, 12, 12, 12);
    header->setSpacing(8);
    m_title = new QLineEdit(m_noteView);
    m_title->setObjectName(QStringLiteral("note-title"));
    m_title->setPlaceholderText(QStringLiteral("Note title"));
    m_title->setFrame(false);
    m_title->setFont(OvTheme::systemFont(17, QFont::DemiBold));
    // textEdited fires only for the user's typing, not for setText(). redraw() can therefore fill
    // the field without the title being written back to the model as an edit.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_shown) changeNote(*m_shown, std::nullopt, [text](ProjectNote &note) { note.title = text; });
    });
    header->addWidget(m_title, 1);
    m_prompt = new QCheckBox(QStringLiteral("Prompt"), m_noteView);
    m_prompt->setObjectName(QStringLiteral("note-prompt"));
    m_prompt->setToolTip(QStringLiteral("Edit literal text. Existing formatting is kept when Prompt is on."));
    // clicked, unlike toggled, is not emitted by setChecked(), so redraw() can set both switches
    // without starting an edit or another redraw.
    connect(m_prompt, &QCheckBox::clicked, this, [this](bool on) {
        if (m_shown) changeNote(*m_shown, std::nullopt, [on](ProjectNote &note) { note.isPrompt = on; });
    });
    header->addWidget(m_prompt);
    m_previewSwitch = new QCheckBox(QStringLiteral("Preview"), m_noteView);
    m_previewSwitch->setObjectName(QStringLiteral("note-preview-switch"));
    connect(m_previewSwitch, &QCheckBox::clicked, this, [this](bool on) { setPreview(on); });
    header->addWidget(m_previewSwitch);
    m_actions = new QToolButton(m_noteView);
    m_actions->setObjectName(QStringLiteral("note-actions"));
    m_actions->setAccessibleName(QStringLiteral("Note actions"));
    m_actions->setToolTip(QStringLiteral("Note actions"));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_actions);
    m_actions->setMenu(m_menu);
    header->addWidget(m_actions);
    noteLayout->addLayout(header);
    auto *rule = new QWidget(m_noteView);
    rule->setAutoFillBackground(true);
    rule->setFixedHeight(1);
    noteLayout->addWidget(rule);
    m_dividers << rule;
    m_body = new QStackedWidget(m_noteView);
    m_markdown = new ProjectMarkdownPreview(m_body);
    m_body->addWidget(m_markdown);
    noteLayout->addWidget(m_body, 1);
    m_detail->addWidget(m_noteView);

    followAppearance(this, [this] { restyle(); });
    // Comes after everything is built, since restyle() uses the rows host, title, actions button
    // and dividers without checking them for null.
    restyle();
    // A save (quitting's among them) takes the text typed so far.
    connect(&m_content, &AppProjectContent::aboutToSave, this, &ProjectNotesEditor::flushText);
}

ProjectNotesEditor::~ProjectNotesEditor()
{
    // Its parents may be ending too: an edit reported now would reach them half gone.
    if (m_editor) m_editor->detach();
}

void ProjectNotesEditor::flushText()
{
    if (m_editor) m_editor->flush();
}

QList<ProjectNote> ProjectNotesEditor::sortNotes(QList<ProjectNote> notes)
{
    // Pinning outweighs age: a pinned note changed on Monday comes before an unpinned one changed
    // on Tuesday. Within each group the later time comes first. Equal notes must compare false
    // both ways, as the sort requires a strict ordering.
    std::stable_sort(notes.begin(), notes.end(), [](const ProjectNote &a, const ProjectNote &b) {
        if (a.pinned != b.pinned) return a.pinned;
        return a.modified > b.modified;
    });
    return notes;
}

QList<ProjectNote> ProjectNotesEditor::visibleNotes(const ProjectContent &project, const QString &query, bool trash)
{
    QList<ProjectNote> visible;
    for (const ProjectNote &note : project.notes) {
        // A note counts as deleted when its deletion date is set. The two lists never overlap:
        // trash shows only notes with a date, the normal list only those without.
        if (bool(note.deleted) != trash) continue;
        // An empty query lets every note through. Otherwise a match in either title or body is
        // enough, whatever the case: "key" finds a note titled "API Keys".
        if (!query.isEmpty() && !note.title.contains(query, Qt::CaseInsensitive) && !note.body.contains(query, Qt::CaseInsensitive))
            continue;
        visible << note;
    }
    return sortNotes(std::move(visible));
}

std::optional<ProjectNote> ProjectNotesEditor::currentNote(const ProjectContent &project, const QString &query, bool trash)
{
    const QList<ProjectNote> visible = visibleNotes(project, query, trash);
    // The stored selection counts only while its note is visible. If a search or a deletion hides
    // it, the first visible note is shown instead, and the stored selection is left as it is, so
    // the note comes back once it is visible again.
    for (const ProjectNote &note : visible)
        if (project.selectedNote && note.id == *project.selectedNote) return note;
    if (visible.isEmpty()) return std::nullopt;
    return visible.first();
}

void ProjectNotesEditor::update(const ProjectContent &project, const QString &query, bool trash)
{
    // The edits typed but not reported yet go first when the editor goes or shows another note (its
    // report would otherwise come while it is taken away); the project is then read as it is after them.
    // An editor that stays takes care of its own.
    const std::optional<ProjectNote> next = m_editor && m_editor->unreported() ? currentNote(project, query, trash) : std::nullopt;
    // The editor stays when the same note remains current in the same list and no Markdown preview
    // will cover it. With Preview on, a note without RTF, or any prompt, goes to the Markdown
    // view, so the editor counts as leaving. A formatted note that is no prompt is previewed in
    // the editor itself, and it stays.
    const bool stays = next && m_shown == next->id && trash == m_trash && !(m_preview && (!next->richText || next->isPrompt));
    if (m_editor && m_editor->unreported() && !stays) {
        m_editor->flush();
        // The project passed in was read before the flush and lacks the text just reported, so the
        // model is asked again. If it has no such project, the one passed in is drawn after all.
        if (const auto stored = m_content.content(project.catalogID)) {
            ProjectContent current = *stored;
            m_project = current;
            m_query = query;
            m_trash = trash;
            redraw();
            return;
        }
    }
    m_project = project;
    m_query = query;
    m_trash = trash;
    redraw();
}

void ProjectNotesEditor::setPreview(bool on)
{
    // Flushes before m_preview changes, so an update() set off by the report still sees the mode
    // the editor is in.
    flushText();
    m_preview = on;
    redraw();
}

QWidget *ProjectNotesEditor::row(const QUuid &noteID) const
{
    // Looks among the rows now in the list. A note hidden by the query or the trash flag has no
    // row and gives null.
    for (QWidget *row : m_rows)
        if (row->objectName() == QStringLiteral("note-") + noteIDText(noteID)) return row;
    return nullptr;
}

QList<QWidget *> ProjectNotesEditor::rows() const { return m_rows; }

// Reads the model, not m_project: the snapshot changes only in update() and can be behind edits
// made since.
std::optional<ProjectNote> ProjectNotesEditor::storedNote(const QUuid &id) const
{
    if (const auto stored = m_content.content(m_project.catalogID))
        for (const ProjectNote &note : stored->notes)
            if (note.id == id) return note;
    return std::nullopt;
}

void ProjectNotesEditor::changeNote(const QUuid &id, const std::optional<QString> &actionName, const std::function<void(ProjectNote &)> &change)
{
    // Without an action name the edit is passed on unnamed, as for typing and the Prompt switch;
    // menu actions give one. The id and the change are captured by value, so the edit does not
    // depend on the caller's variables.
    m_content.edit(m_project.catalogID, actionName, m_undo ? m_undo() : nullptr, [id, change](ProjectContent &project) {
        for (ProjectNote &note : project.notes) {
            if (note.id != id) continue;
            // The copy tells a real change from an empty one. Setting a title to what it already
            // is leaves the modified time alone, so the note keeps its place in the list.
            const ProjectNote before = note;
            change(note);
            if (!(note == before)) note.modified = ContentDate::now();
            return;
        }
    });
}

void ProjectNotesEditor::select(const QUuid &id)
{
    // Passes no undo stack, so choosing a note is no undo step. It also goes around changeNote():
    // the modified time stays, and a click does not move the note to the top.
    m_content.edit(m_project.catalogID, std::nullopt, nullptr, [id](ProjectContent &project) { project.selectedNote = id; });
}

void ProjectNotesEditor::rebuildRows(const QList<ProjectNote> &notes, const std::optional<QUuid> &current)
{
    QList<std::pair<ProjectNote, bool>> values;
    for (const ProjectNote &note : notes) {
        ProjectNote shown = note;
        // A row shows no text but title and kind: typing in the body leaves the rows alone.
        shown.body.clear();
        shown.richText.reset();
        // The time is left out of the comparison because a row does not show it. If a newer time
        // moves a note, the order of the values differs and the rows are rebuilt anyway: A, B
        // becoming B, A is a change, while typing in a note already on top is not.
        shown.modified = {};
        values.append({shown, current && *current == note.id});
    }
    if (values == m_rowValues && m_rows.size() == values.size()) return;
    m_rowValues = values;
    for (QWidget *row : std::as_const(m_rows)) {
        m_rowsLayout->removeWidget(row);
        row->hide();
        // Deferred, because a rebuild can be set off by the press of one of these very rows, whose
        // mouse handler is then still running. Hiding it first keeps the old row from showing
        // until it is deleted.
        row->deleteLater();
    }
    m_rows.clear();
    for (const auto &[note, isCurrent] : values) {
        // The row gets its own copy of the id, as the press comes long after this list of values
        // is gone.
        auto *row = new NoteListRow(note, isCurrent, [this, id = note.id] { select(id); }, m_rowsHost);
        // Inserts just before the stretch. With no rows the count is 1 and the first goes to index
        // 0; then the count is 2 and the next goes to index 1, which keeps the sorted order.
        m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row);
        m_rows << row;
    }
}

void ProjectNotesEditor::rebuildMenu(const ProjectNote &note)
{
    m_menu->clear();
    const QUuid id = note.id;
    const bool readOnly = m_content.readOnly().has_value();
    if (!readOnly)
        m_menu->addAction(note.pinned ? QStringLiteral("Unpin") : QStringLiteral("Pin"), this,
                          [this, id] { changeNote(id, QStringLiteral("Pin Note"), [](ProjectNote &stored) { stored.pinned = !stored.pinned; }); });
    m_menu->addAction(note.isPrompt ? QStringLiteral("Copy Prompt") : QStringLiteral("Copy Text"), this, [this, id] {
        // Puts held back typing into the model first, so that the stored note read next includes
        // it.
        flushText();
        const auto stored = storedNote(id);
        if (!stored) return;
        auto *mime = new QMimeData;
        NoteRichText::copy(*stored, *mime);
        // The clipboard takes ownership of the mime data, which is why it is created only after
        // the check that the note still exists.
        QGuiApplication::clipboard()->setMimeData(mime);
    });
    if (readOnly) return;
    // Deleting only sets a date and restoring clears it; the note stays in the project and moves
    // from one list to the other.
    if (m_trash)
        m_menu->addAction(QStringLiteral("Restore Note"), this,
                          [this, id] { changeNote(id, QStringLiteral("Restore Note"), [](ProjectNote &stored) { stored.deleted.reset(); }); });
    else
        m_menu->addAction(QStringLiteral("Delete Note"), this,
                          [this, id] { changeNote(id, QStringLiteral("Delete Note"), [](ProjectNote &stored) { stored.deleted = ContentDate::now(); }); });
}

void ProjectNotesEditor::redraw()
{
    const QList<ProjectNote> visible = visibleNotes(m_project, m_query, m_trash);
    const std::optional<ProjectNote> current = currentNote(m_project, m_query, m_trash);
    rebuildRows(visible, current ? std::optional<QUuid>(current->id) : std::nullopt);

    if (!current) {
        m_shown.reset();
        if (m_editor) {
            m_editor->hide();
            m_editor->deleteLater();
            m_editor = nullptr;
        }
        QString title = QStringLiteral("Keep project knowledge here");
        QString detail = QStringLiteral("Create a note for decisions, security keys, or a reusable prompt.");
        // The first case that fits wins: trash, then a search, then a read-only project. A search
        // without a hit in the trash therefore says "No deleted notes", not "No matching notes".
        if (m_trash) {
            title = QStringLiteral("No deleted notes");
            detail = QStringLiteral("Deleted notes remain available for restoration.");
        } else if (!m_query.isEmpty()) {
            title = QStringLiteral("No matching notes");
        } else if (m_content.readOnly()) {
            title = QStringLiteral("No notes");
            detail = m_content.readOnlyText();
        }
        // The empty state is replaced only when its wording changes, so repeated updates with
        // nothing to show keep the same widget.
        if (!m_empty || m_empty->titleLabel()->text() != title || m_empty->detailLabel()->text() != detail) {
            if (m_empty) {
                m_detail->removeWidget(m_empty);
                m_empty->deleteLater();
            }
            m_empty = new OvEmptyState(QStringLiteral("note.text"), title, detail, std::nullopt, {}, m_detail);
            m_empty->setObjectName(QStringLiteral("notes-empty-state"));
            m_detail->addWidget(m_empty);
        }
        m_detail->setCurrentWidget(m_empty);
        return;
    }

    const ProjectNote &note = *current;
    // An empty m_shown differs from every id. Clearing the pointer below is what makes the later
    // step create an editor for the new note.
    if (m_shown != note.id && m_editor) {
        // A new editor for each note: no editing state carries over.
        m_body->removeWidget(m_editor);
        m_editor->hide();
        m_editor->deleteLater();
        m_editor = nullptr;
    }
    m_shown = note.id;
    // Title and Prompt come from the model where it has the note, since m_project may be older
    // than what was just typed. Drawing the snapshot's title would put earlier text back into the
    // field.
    const std::optional<ProjectNote> stored = storedNote(note.id);
    const QString title = stored ? stored->title : note.title;
    // setText() moves the caret to the end and clears the field's undo history, so it is skipped
    // when the text is already right, as it is while the user types.
    if (m_title->text() != title) m_title->setText(title);
    const bool prompt = stored ? stored->isPrompt : note.isPrompt;
    m_prompt->setChecked(prompt);
    // A read-only note's title and text can be selected and copied, not changed.
    const bool readOnly = m_content.readOnly().has_value();
    m_title->setReadOnly(readOnly);
    m_prompt->setEnabled(!readOnly);
    m_previewSwitch->setChecked(m_preview);
    // Prompts are treated as Markdown even when they carry RTF. A note with RTF and Prompt off is
    // the one kind previewed with its formatting.
    const bool markdown = !note.richText || note.isPrompt;
    m_previewSwitch->setToolTip(markdown ? QStringLiteral("Preview Markdown") : QStringLiteral("Read the formatted note"));
    rebuildMenu(note);

    if (m_preview && markdown) {
        m_markdown->setText(note.body);
        m_body->setCurrentWidget(m_markdown);
    } else {
        if (!m_editor) {
            const QUuid id = note.id;
            // The handler is bound to this note's id, not to m_shown, so a late report still
            // reaches the note it was typed in. Body and RTF are stored in one edit and cannot get
            // out of step.
            m_editor = new ProjectNoteEditor(
                [this, id](const QString &body, const std::optional<QByteArray> &richText) {
                    changeNote(id, std::nullopt, [body, richText](ProjectNote &stored) {
                        stored.body = body;
                        stored.richText = richText;
                    });
                },
                m_body);
            m_editor->setObjectName(QStringLiteral("note-editor"));
            connect(m_editor, &ProjectNoteEditor::notice, this, &ProjectNotesEditor::notice);
            m_body->addWidget(m_editor);
        }
        // The text can be changed only outside the trash, with Preview off and a writable model. A
        // formatted note in Preview reaches this line too and becomes read-only here.
        m_editor->update(note, !m_trash && !m_preview && !readOnly, OvTheme::current().dark);
        m_body->setCurrentWidget(m_editor);
    }
    m_detail->setCurrentWidget(m_noteView);
}

void ProjectNotesEditor::focusText()
{
    // Does nothing when no editor exists or the Markdown preview is in front, so focus does not go
    // to a hidden view.
    if (m_editor && m_body->currentWidget() == m_editor) m_editor->textView()->setFocus(Qt::OtherFocusReason);
}

void ProjectNotesEditor::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette list = m_rowsHost->palette();
    list.setColor(QPalette::Window, theme.navigation());
    m_rowsHost->setPalette(list);
    QPalette field = m_title->palette();
    field.setColor(QPalette::Base, theme.surface());
    field.setColor(QPalette::Text, theme.text());
    m_title->setPalette(field);
    // The icon is a drawn image with the text colour in it, so a palette change alone would not
    // recolour it; it is drawn again for each theme.
    m_actions->setIcon(QIcon(QPixmap::fromImage(OvSymbol::image(QStringLiteral("ellipsis"), 16, theme.text(), devicePixelRatioF()))));
    for (QWidget *divider : std::as_const(m_dividers)) {
        QPalette line = divider->palette();
        line.setColor(QPalette::Window, theme.border());
        divider->setPalette(line);
    }
    // The current row reads the accent colour while painting, so a repaint is enough to bring its
    // tint up to date.
    for (QWidget *row : std::as_const(m_rows)) row->update();
}

} // namespace orvane
