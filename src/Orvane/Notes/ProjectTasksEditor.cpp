/*
 * Shows one task list of a project as an editable outline. The view is drawn from the project copy
 * last passed to update: redraw picks the list and flattens it into m_lines, applyRows matches
 * those lines to row widgets that already exist, and realise makes further rows as scrolling or a
 * lookup asks for them. Changes run the other way: a row or menu builds a function over a task
 * list, and editList hands it to the content store with the current undo stack. The focused task
 * is held once, in m_focused, which text fields report to and rows are highlighted from. Because
 * focus changes redraw rows and removed rows change focus, applyRows is written to be re-entered.
 */
#include "ProjectTasksEditor.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvanePresentation/Content/AppProjectContent.h"

#include <QtCore/QMimeData>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QDrag>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// What an unmade row is reckoned to take, for the scroll range below the made ones.
constexpr int estimatedRowHeight = 34;
// How far below the viewport rows are made ahead of scrolling.
constexpr int madeAhead = 200;

QIcon tintedSymbol(const QString &name, int side, const QColor &tint, qreal ratio)
{
    return QIcon(QPixmap::fromImage(OvSymbol::image(name, side, tint, ratio)));
}

// The text step: the task's text, stamped when it changed.
void setTaskText(ProjectTaskList &list, const QUuid &id, const QString &text)
{
    // An id that is not in the list changes nothing, and an equal text leaves the modified date
    // alone. That matters because Return writes the field's text again even when each keystroke
    // has already stored it.
    for (ProjectTask &task : list.tasks) {
        if (task.id != id) continue;
        if (task.text != text) {
            task.text = text;
            task.modified = ContentDate::now();
        }
        return;
    }
}

// The task step: any change of one task's own fields, stamped when it changed.
void changeTask(ProjectTaskList &list, const QUuid &id, const std::function<void(ProjectTask &)> &change)
{
    for (ProjectTask &task : list.tasks) {
        if (task.id != id) continue;
        // The copy is compared after the change has run, so a change that ends where it began,
        // such as linking the note that is already linked, does not move the modified date.
        const ProjectTask before = task;
        change(task);
        if (!(task == before)) task.modified = ContentDate::now();
        return;
    }
}

// The result points into the given list, so it holds only while that list lives and its tasks are
// not added to, removed or reordered. Null means the id is not there.
const ProjectTask *findTask(const ProjectTaskList &list, const QUuid &id)
{
    for (const ProjectTask &task : list.tasks)
        if (task.id == id) return &task;
    return nullptr;
}

} // namespace

// Calls back whenever the watched widget moves or changes size.
class FollowGeometry final : public QObject {
public:
    // The watched widget becomes the parent, so the filter is destroyed together with it. Making
    // the object does not start it: the caller still has to pass it to installEventFilter.
    FollowGeometry(QObject *watched, std::function<void()> changed) : QObject(watched), m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize) m_changed();
        // False passes the event on; the watched widget still needs its own move and resize
        // handling.
        return false;
    }

private:
    std::function<void()> m_changed;
};

// MARK: - TaskTextField

TaskTextField::TaskTextField(QWidget *parent) : QPlainTextEdit(parent)
{
    setPlaceholderText(QStringLiteral("New task"));
    setFrameShape(QFrame::NoFrame);
    // The field grows instead of scrolling: both scroll bars are off, the vertical size policy is
    // fixed, and fitHeight follows the document's size. A change of width that wraps the text
    // differently also changes the document size, so it is covered by the same signal.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fitHeight(); });
    fitHeight();
}

// Height is lines times line spacing, plus the document margin above and below and the frame. With
// three lines of 16 pixels, a margin of 2 and no frame that gives 48 + 4 + 0 = 52. At least one
// line is counted, so an empty task keeps a line to type in.
QSize TaskTextField::sizeHint() const
{
    // The plain text layout measures its height in lines, wrapped lines included.
    const int lines = std::max(1, int(document()->documentLayout()->documentSize().height()));
    const int height = lines * fontMetrics().lineSpacing() + int(2 * document()->documentMargin()) + 2 * frameWidth();
    return {QPlainTextEdit::sizeHint().width(), height};
}

void TaskTextField::fitHeight()
{
    const int height = sizeHint().height();
    // setFixedHeight is skipped when the height is both current and already fixed, which spares a
    // new layout pass. The maximum is checked too, because a layout may have given the widget that
    // height by chance without it being fixed.
    if (this->height() != height || maximumHeight() != height) setFixedHeight(height);
}

bool TaskTextField::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        // The outline's own keys reach the field before any window shortcut.
        auto *key = static_cast<QKeyEvent *>(event);
        const bool bracket = (key->key() == Qt::Key_BracketRight || key->key() == Qt::Key_BracketLeft) &&
                             key->modifiers().testFlag(Qt::ControlModifier);
        if (bracket || key->key() == Qt::Key_Escape) {
            // Accepting the override makes Qt deliver the key to this field as an ordinary key
            // press. Without it, Ctrl+] and Ctrl+[ would trigger the editor's shortcut actions,
            // and Escape could be taken by a shortcut of the window.
            event->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        // Tab and Shift+Tab indent and outdent instead of moving the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        // Tab has to be caught here because QWidget's event handling deals with it before
        // keyPressEvent runs. During input method composition, or when the handler declines as it
        // does for a read-only row, the key goes on to the base class.
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) && !m_composing) {
            if (onKey && onKey(key)) return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void TaskTextField::keyPressEvent(QKeyEvent *event)
{
    // The handler sees the key first and returns true when it has used it up. While text is being
    // composed it is not asked, so Return or Escape can finish the composition rather than add or
    // delete a task.
    if (!m_composing && onKey && onKey(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TaskTextField::inputMethodEvent(QInputMethodEvent *event)
{
    // A non-empty preedit string means composition is under way. The event that commits or cancels
    // it carries an empty one, which clears the flag.
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void TaskTextField::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    // By now the field holds the keyboard focus, so when setFocused looks at it, it finds nothing
    // left to do and does not call setFocus again.
    if (onFocusIn) onFocusIn();
}

void TaskTextField::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    // A menu or another window taking the keyboard for a while leaves the task focused.
    if (event->reason() == Qt::PopupFocusReason || event->reason() == Qt::ActiveWindowFocusReason) return;
    if (onFocusOut) onFocusOut();
}

// MARK: - TaskRowWidget

TaskRowWidget::TaskRowWidget(ProjectTasksEditor &editor, const TaskEditorRow &row, QWidget *parent)
    : QWidget(parent), m_editor(editor), m_row(row)
{
    setObjectName(QStringLiteral("task-row-") + contentIdText(row.line.task.id));
    setAcceptDrops(true);
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(8);

    m_disclosure = new QToolButton(this);
    m_disclosure->setObjectName(QStringLiteral("task-disclosure"));
    m_disclosure->setAutoRaise(true);
    m_disclosure->setFixedWidth(16);
    connect(m_disclosure, &QToolButton::clicked, this, &TaskRowWidget::toggleCollapsed);
    layout->addWidget(m_disclosure, 0, Qt::AlignTop);
    // This spacer is as wide as the disclosure button and is shown whenever the button is hidden,
    // so tasks with and without subtasks line up at the same depth.
    m_disclosureGap = new QWidget(this);
    m_disclosureGap->setFixedSize(16, 1);
    layout->addWidget(m_disclosureGap, 0, Qt::AlignTop);

    m_completion = new QToolButton(this);
    m_completion->setObjectName(QStringLiteral("task-complete"));
    m_completion->setAutoRaise(true);
    m_completion->setIconSize(QSize(16, 16));
    connect(m_completion, &QToolButton::clicked, this, &TaskRowWidget::complete);
    layout->addWidget(m_completion, 0, Qt::AlignTop);

    m_field = new TaskTextField(this);
    m_field->setObjectName(QStringLiteral("task-text-") + contentIdText(row.line.task.id));
    m_field->setFont(OvTheme::systemFont(13));
    // The text is loaded before textChanged is connected below; otherwise making a row would write
    // its own text back to the store as an edit.
    m_field->setPlainText(row.line.task.text);
    m_field->onKey = [this](QKeyEvent *event) { return handleKey(event); };
    m_field->onFocusIn = [this] { m_editor.setFocused(taskID()); };
    m_field->onFocusOut = [this] {
        // The focus is cleared only if it still belongs to this task. When setFocused has already
        // moved on to another task, the old field's late focus-out must not wipe out the new
        // choice.
        if (m_editor.focused() == taskID()) m_editor.setFocused(std::nullopt);
    };
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // draw sets m_loading while it replaces the text, so this passes on what was typed and not
        // what was loaded.
        if (!m_loading) writeText(m_field->toPlainText());
    });
    layout->addWidget(m_field, 1);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("task-count"));
    m_count->setFont(OvTheme::systemFont(12));
    // The smaller count sits on the baseline of the task's first line, wherever the row's layout puts
    // the field (centred beside the buttons while it holds one line).
    m_count->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(m_count);
    // The label is pushed down by the difference between the two baselines. With the field at y 4,
    // no frame, a margin of 2 and an ascent of 13, its first baseline is 19; a label at y 4 with
    // an ascent of 12 then needs a top margin of 3. The margin is set only when it differs,
    // because setting it causes another layout, which can move the field and call this again.
    m_field->installEventFilter(new FollowGeometry(m_field, [this] {
        const int firstBaseline = m_field->y() + m_field->frameWidth() + int(m_field->document()->documentMargin()) + QFontMetrics(m_field->font()).ascent();
        const int top = std::max(0, firstBaseline - m_count->y() - QFontMetrics(m_count->font()).ascent());
        if (m_count->contentsMargins().top() != top) m_count->setContentsMargins(0, top, 0, 0);
    }));

    m_note = new QToolButton(this);
    m_note->setObjectName(QStringLiteral("task-note"));
    m_note->setAutoRaise(true);
    m_note->setAccessibleName(QStringLiteral("Open linked note"));
    connect(m_note, &QToolButton::clicked, this, &TaskRowWidget::openNote);
    layout->addWidget(m_note, 0, Qt::AlignTop);

    m_actions = new QToolButton(this);
    m_actions->setObjectName(QStringLiteral("task-actions"));
    m_actions->setAccessibleName(QStringLiteral("Task actions"));
    m_actions->setToolTip(QStringLiteral("Task actions"));
    m_actions->setAutoRaise(true);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_actions);
    m_actions->setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &TaskRowWidget::rebuildMenu);
    layout->addWidget(m_actions, 0, Qt::AlignTop);
    draw();
}

// Twenty pixels per level after a base of 12: depth 0 gives 12 and depth 2 gives 52. From depth 12
// on the inset stays at 252, so deep outlines keep room for their text.
int TaskRowWidget::leadingInset() const { return std::min(m_row.line.depth, 12) * 20 + 12; }

// Returns whether anything differed. An equal value skips draw, which is what keeps a redraw of a
// long list cheap; applyRows counts the rows that did change.
bool TaskRowWidget::setRow(const TaskEditorRow &row)
{
    if (row == m_row) return false;
    m_row = row;
    draw();
    return true;
}

// Brings the child widgets in line with m_row. It runs for a new row and after setRow has found a
// difference, so whatever it reads has to be part of the row value or it will go stale.
void TaskRowWidget::draw()
{
    const ProjectTask &task = m_row.line.task;
    const OvTheme theme = OvTheme::current();
    const qreal ratio = devicePixelRatioF();
    layout()->setContentsMargins(leadingInset(), 4, 16, 4);

    const bool disclosed = m_row.line.childCount >= 1 && !m_row.trash;
    m_disclosure->setVisible(disclosed);
    m_disclosureGap->setVisible(!disclosed);
    m_disclosure->setIcon(tintedSymbol(task.collapsed ? QStringLiteral("chevron.right") : QStringLiteral("chevron.down"), 12,
                                       theme.secondary(), ratio));
    m_disclosure->setAccessibleName(task.collapsed ? QStringLiteral("Expand task") : QStringLiteral("Collapse task"));

    // With a total of 3, none done shows an empty square, one or two done show the minus sign, and
    // three show the tick. A total of 0 counts as not done.
    const bool done = m_row.line.total > 0 && m_row.line.done == m_row.line.total;
    QString symbol = QStringLiteral("checkmark.square.fill");
    if (!done) symbol = m_row.line.done <= 0 ? QStringLiteral("square") : QStringLiteral("minus.square");
    m_completion->setIcon(tintedSymbol(symbol, 16, done ? theme.accent() : theme.secondary(), ratio));
    m_completion->setAccessibleName((done ? QStringLiteral("Reopen ") : QStringLiteral("Complete ")) + task.text);
    m_completion->setEnabled(!m_row.trash && !m_row.readOnly);

    m_field->setEnabled(!m_row.trash);
    // Read-only text can still be selected and copied.
    m_field->setReadOnly(m_row.readOnly);
    QPalette field = m_field->palette();
    field.setColor(QPalette::Base, Qt::transparent);
    field.setColor(QPalette::Text, theme.text());
    field.setColor(QPalette::PlaceholderText, theme.secondary());
    m_field->setPalette(field);
    // A focused field keeps what is typed; the stored text is taken over once focus leaves it.
    if (!m_row.isFocused && m_field->toPlainText() != task.text) {
        // setPlainText raises textChanged, and the flag stops that from being written back as if
        // the user had typed it.
        m_loading = true;
        m_field->setPlainText(task.text);
        m_loading = false;
    }

    // With a total below 2 the completion button already tells the whole state, so the count stays
    // hidden.
    m_count->setVisible(m_row.line.total >= 2);
    m_count->setText(QString::asprintf("%lld/%lld", qlonglong(m_row.line.done), qlonglong(m_row.line.total)));
    QPalette count = m_count->palette();
    count.setColor(QPalette::WindowText, theme.secondary());
    m_count->setPalette(count);

    m_note->setVisible(m_row.noteTitle.has_value());
    m_note->setToolTip(QStringLiteral("Open ") + m_row.noteTitle.value_or(QString()));
    m_note->setIcon(tintedSymbol(QStringLiteral("note.text"), 14, theme.secondary(), ratio));
    m_actions->setVisible(!m_row.readOnly);
    m_actions->setIcon(tintedSymbol(QStringLiteral("ellipsis"), 14, theme.secondary(), ratio));
    // The focus highlight is painted by the row itself and not by a child widget, so a change of
    // focus or appearance needs a repaint of its own.
    update();
}

void TaskRowWidget::paintEvent(QPaintEvent *)
{
    if (!m_row.isFocused) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillRounded(painter, rect(), 6, withOpacity(OvTheme::current().accent(), m_row.dark ? 0.13 : 0.08));
}

// The route from a row to the store. The list is named by the id in the row's value, and an empty
// action name marks edits such as typing, collapsing and note links that carry no title of their
// own.
void TaskRowWidget::edit(const std::optional<QString> &actionName, const std::function<void(ProjectTaskList &)> &change)
{
    m_editor.editList(m_row.listID, actionName, change);
}

void TaskRowWidget::writeText(const QString &text)
{
    edit(std::nullopt, [id = taskID(), text](ProjectTaskList &list) { setTaskText(list, id, text); });
}

void TaskRowWidget::complete()
{
    // The new state is worked out from the stored list inside the edit. The row's own copy may be
    // older than the store, so toggling from it could repeat the present state.
    edit(QStringLiteral("Complete Task"), [id = taskID()](ProjectTaskList &list) { list.setCompletion(id, !list.isComplete(id)); });
}

void TaskRowWidget::toggleCollapsed()
{
    edit(std::nullopt, [id = taskID()](ProjectTaskList &list) { changeTask(list, id, [](ProjectTask &task) { task.collapsed = !task.collapsed; }); });
}

void TaskRowWidget::addBelow()
{
    // The change function returns nothing, so the new task's id comes out through this shared
    // holder. If the function does not run, the holder stays empty and added clears the focus.
    auto made = std::make_shared<std::optional<QUuid>>();
    edit(QStringLiteral("Add Task"), [id = taskID(), made](ProjectTaskList &list) { *made = list.addTask(QString(), id); });
    m_editor.added(*made);
}

// Moves the task one place among the children of its parent; only the sign of the offset counts.
// The siblings come from the stored list, since the row knows nothing about its neighbours. At
// either end the call does nothing and no edit is made.
void TaskRowWidget::moveBy(int offset)
{
    const std::optional<ProjectTaskList> list = m_editor.storedList(m_row.listID);
    if (!list) return;
    const ProjectTask *task = findTask(*list, taskID());
    if (!task) return;
    const std::optional<QUuid> parent = task->parentID;
    const QList<ProjectTask> siblings = list->children(parent);
    qsizetype index = -1;
    for (qsizetype i = 0; i < siblings.size(); ++i)
        if (siblings.at(i).id == taskID()) index = i;
    if (index < 0) return;
    // The anchor is the sibling that the task should end up in front of. Among A, B, C, D, moving
    // B up uses A. Moving B down uses D, because the place after C is the place before D. Moving C
    // down leaves the anchor empty, which stands for the last place.
    std::optional<QUuid> anchor;
    if (offset < 0) {
        if (index == 0) return;
        anchor = siblings.at(index - 1).id;
    } else {
        if (index == siblings.size() - 1) return;
        if (index + 2 < siblings.size()) anchor = siblings.at(index + 2).id;
    }
    edit(QStringLiteral("Move Task"), [id = taskID(), parent, anchor](ProjectTaskList &stored) { stored.move(id, parent, anchor); });
}

void TaskRowWidget::openNote()
{
    const std::optional<QUuid> note = m_row.line.task.noteID;
    // Which note is selected is view state, so this edit has no action name and no undo stack. The
    // note is selected before the section is switched, so the notes section opens with it already
    // chosen.
    m_editor.content().edit(m_row.catalogID, std::nullopt, nullptr, [note](ProjectContent &project) { project.selectedNote = note; });
    m_editor.navigation().showContent(ProjectContentSection::notes);
}

void TaskRowWidget::rebuildMenu()
{
    // The menu is filled again each time it is about to open, so its entries and note links match
    // the row's present value and nothing has to update them in between.
    m_menu->clear();
    const QUuid id = taskID();
    if (m_row.trash) {
        m_menu->addAction(QStringLiteral("Restore Task"), this, [this, id] {
            edit(QStringLiteral("Restore Task"), [id](ProjectTaskList &list) {
                list.restoreTask(id);
                // The list is restored along with the task. A list that is still marked deleted is
                // left out by visibleLists outside the trash, so the restored task would stay out
                // of sight.
                list.deleted.reset();
            });
        });
        return;
    }
    m_menu->addAction(QStringLiteral("Add Task Below"), this, &TaskRowWidget::addBelow);
    m_menu->addAction(QStringLiteral("Indent"), this, [this, id] { edit(QStringLiteral("Indent Task"), [id](ProjectTaskList &list) { list.indent(id); }); });
    m_menu->addAction(QStringLiteral("Outdent"), this, [this, id] { edit(QStringLiteral("Outdent Task"), [id](ProjectTaskList &list) { list.outdent(id); }); });
    m_menu->addAction(QStringLiteral("Move Up"), this, [this] { moveBy(-1); });
    m_menu->addAction(QStringLiteral("Move Down"), this, [this] { moveBy(1); });
    QMenu *link = m_menu->addMenu(QStringLiteral("Link Note"));
    link->addAction(QStringLiteral("None"), this,
                    [this, id] { edit(std::nullopt, [id](ProjectTaskList &list) { changeTask(list, id, [](ProjectTask &task) { task.noteID.reset(); }); }); });
    for (const TaskNoteLink &note : m_row.noteLinks)
        link->addAction(note.title, this, [this, id, noteID = note.id] {
            edit(std::nullopt, [id, noteID](ProjectTaskList &list) { changeTask(list, id, [noteID](ProjectTask &task) { task.noteID = noteID; }); });
        });
    m_menu->addAction(QStringLiteral("Delete Task"), this,
                      [this, id] { edit(QStringLiteral("Delete Task"), [id](ProjectTaskList &list) { list.deleteTask(id); }); });
}

// Returns true when the key has been used up, which stops the field from acting on it. A read-only
// row declines each key, leaving cursor movement and copying to the text field.
bool TaskRowWidget::handleKey(QKeyEvent *event)
{
    if (m_field->composing() || m_row.readOnly) return false;
    const QUuid id = taskID();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // The text is stored before the new task is made, so the edit that adds a task starts from
        // what the field shows. Return therefore does not put a line break in the text.
        writeText(m_field->toPlainText());
        addBelow();
        return true;
    }
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        if (key == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier))
            edit(QStringLiteral("Outdent Task"), [id](ProjectTaskList &list) { list.outdent(id); });
        else
            edit(QStringLiteral("Indent Task"), [id](ProjectTaskList &list) { list.indent(id); });
        return true;
    }
    if ((key == Qt::Key_BracketRight || key == Qt::Key_BracketLeft) && modifiers.testFlag(Qt::ControlModifier)) {
        if (key == Qt::Key_BracketRight)
            edit(QStringLiteral("Indent Task"), [id](ProjectTaskList &list) { list.indent(id); });
        else
            edit(QStringLiteral("Outdent Task"), [id](ProjectTaskList &list) { list.outdent(id); });
        return true;
    }
    // These keys reach the task only when its field is empty. discard returns false otherwise, and
    // the key then edits the text in the usual way.
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete || key == Qt::Key_Escape || event->text() == QStringLiteral("\x7f"))
        return discard(event->text() == QStringLiteral("\x7f") ? int(Qt::Key_Backspace) : key);
    return false;
}

// Removes an empty task from the keyboard and picks the one that gets the focus next. A task with
// subtasks is refused, so a single key press cannot take a whole branch away.
bool TaskRowWidget::discard(int key)
{
    if (!m_field->toPlainText().isEmpty()) return false;
    if (m_row.line.childCount != 0 || m_field->composing()) return false;
    const TaskEditorRow row = m_row; // the row may be gone once the list changed
    // The shown field is empty, so the stored text is made empty too before neighbours are looked
    // up and the task is removed.
    writeText(QString());
    const auto project = m_editor.content().content(row.catalogID);
    if (!project) return true;
    const ProjectTaskList *list = nullptr;
    for (const ProjectTaskList &candidate : project->lists)
        if (candidate.id == row.listID && !list) list = &candidate;
    if (!list) return true;
    // The neighbours are those the user sees: the stored list is flattened with the same query,
    // completed setting and trash flag that the row was drawn with. They have to be found before
    // the removal, while the task's own place is still known.
    const QList<TaskLine> lines = TaskLine::lines(*list, row.query, row.showCompleted, row.trash);
    qsizetype index = 0;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines.at(i).id() == row.line.task.id) index = i;
    const std::optional<QUuid> previous = index > 0 ? std::optional<QUuid>(lines.at(index - 1).id()) : std::nullopt;
    const std::optional<QUuid> next = index + 1 < lines.size() ? std::optional<QUuid>(lines.at(index + 1).id()) : std::nullopt;
    std::optional<QUuid> target;
    // In A, B, C with B empty, Delete goes on to C and Backspace goes back to A. Where that
    // neighbour is missing the other one is used, and with neither the target is empty. Escape
    // leaves the target empty on purpose, so no task keeps the focus.
    if (key == Qt::Key_Delete) target = next ? next : previous;
    else if (key != Qt::Key_Escape) target = previous ? previous : next;
    // Once the edit has run, neither this row nor the editor is taken for granted: the guarded
    // pointer turns null if the editor is destroyed, and from here on the row's values come from
    // the local copy.
    QPointer<ProjectTasksEditor> editor = &m_editor;
    edit(QStringLiteral("Delete Task"), [id = row.line.task.id](ProjectTaskList &stored) { stored.removeTask(id); });
    if (editor) editor->discarded(target, key != Qt::Key_Delete);
    return true;
}

QMimeData *TaskRowWidget::dragData() const
{
    auto *data = new QMimeData;
    // The drag carries just the task's id as text. acceptDrop turns it back into an id and looks
    // it up, so the text alone is not enough to move something.
    data->setText(contentIdText(taskID()));
    return data;
}

// Handles a drop on this row and returns false if it is not usable. The text must parse as an id
// and that id must be a task of this row's own list, so other text and tasks from another list are
// turned down before an edit is made.
bool TaskRowWidget::acceptDrop(const QMimeData &data)
{
    if (m_row.trash || m_row.readOnly || !data.hasText()) return false;
    const std::optional<QUuid> dropped = contentIdFromText(data.text());
    if (!dropped) return false;
    const std::optional<ProjectTaskList> list = m_editor.storedList(m_row.listID);
    if (!list || !findTask(*list, *dropped)) return false;
    edit(QStringLiteral("Move Task"), [dropped = *dropped, target = taskID()](ProjectTaskList &stored) {
        // The target is looked up again inside the edit, because its parent may have changed since
        // the row was drawn. The dropped task takes over that parent, so a drop can change a
        // task's level as well as its place.
        const ProjectTask *row = findTask(stored, target);
        if (!row) return;
        const std::optional<QUuid> parent = row->parentID;
        stored.move(dropped, parent, target);
    });
    return true;
}

void TaskRowWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) m_pressed = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void TaskRowWidget::mouseMoveEvent(QMouseEvent *event)
{
    // A drag starts once the pointer has gone the platform's drag distance, counted as horizontal
    // plus vertical travel. With a distance of 10, a move of 6 and 3 is still a click and a move
    // of 6 and 4 starts the drag.
    if (!(event->buttons() & Qt::LeftButton) || m_row.readOnly ||
        (event->position().toPoint() - m_pressed).manhattanLength() < QApplication::startDragDistance())
        return QWidget::mouseMoveEvent(event);
    auto *drag = new QDrag(this);
    drag->setMimeData(dragData());
    // exec runs its own event loop until the drop or cancel, so the list can change before it
    // returns. Nothing of the row is used after it.
    drag->exec(Qt::MoveAction);
}

void TaskRowWidget::dragEnterEvent(QDragEnterEvent *event)
{
    // Hovering checks only that the row can be edited and that there is text. Whether the text
    // names a task of this list is settled at the drop, which avoids copying the stored list on
    // each mouse move.
    if (!m_row.trash && !m_row.readOnly && event->mimeData()->hasText()) event->acceptProposedAction();
    else event->ignore();
}

void TaskRowWidget::dragMoveEvent(QDragMoveEvent *event)
{
    if (!m_row.trash && !m_row.readOnly && event->mimeData()->hasText()) event->acceptProposedAction();
    else event->ignore();
}

void TaskRowWidget::dropEvent(QDropEvent *event)
{
    if (acceptDrop(*event->mimeData())) event->acceptProposedAction();
    else event->ignore();
}

// MARK: - ProjectTasksEditor

ProjectTasksEditor::ProjectTasksEditor(AppProjectContent &content, WorkspaceNavigation &navigation, std::function<QUndoStack *()> undo,
                                       platform::UserDefaults defaults, QWidget *parent)
    : QWidget(parent), m_content(content), m_navigation(navigation), m_undo(std::move(undo)), m_defaults(std::move(defaults))
{
    setObjectName(QStringLiteral("project-tasks-editor"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_stack = new QStackedWidget(this);
    layout->addWidget(m_stack);

    m_listView = new QWidget(m_stack);
    auto *listLayout = new QVBoxLayout(m_listView);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 4, 16, 4);
    header->setSpacing(8);
    m_picker = new QComboBox(m_listView);
    m_picker->setObjectName(QStringLiteral("task-list-picker"));
    m_picker->setAccessibleName(QStringLiteral("List"));
    m_picker->setMaximumWidth(180);
    // activated comes from a choice made by the user, not from setCurrentIndex, so redraw can move
    // the picker without selecting a list in the project.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const QUuid id = m_picker->itemData(index).toUuid();
        m_content.edit(m_project.catalogID, std::nullopt, nullptr, [id](ProjectContent &project) { project.selectedList = id; });
    });
    header->addWidget(m_picker);
    m_title = new QLineEdit(m_listView);
    m_title->setObjectName(QStringLiteral("task-list-title"));
    m_title->setPlaceholderText(QStringLiteral("List name"));
    m_title->setFrame(false);
    m_title->setFont(OvTheme::systemFont(13, QFont::DemiBold));
    // textEdited is raised by typing and not by setText, so the title that redraw loads does not
    // come back here as an edit.
    connect(m_title, &QLineEdit::textEdited, this, [this](const QString &text) {
        if (m_list) editList(m_list->id, std::nullopt, [text](ProjectTaskList &list) { list.title = text; });
    });
    header->addWidget(m_title, 1);
    m_completed = new QCheckBox(QStringLiteral("Completed"), m_listView);
    m_completed->setObjectName(QStringLiteral("tasks-show-completed"));
    // clicked is not raised by setChecked, so redraw can set the box without saving the setting
    // and redrawing again.
    connect(m_completed, &QCheckBox::clicked, this, &ProjectTasksEditor::setShowCompleted);
    header->addWidget(m_completed);
    m_add = new OvButton(QStringLiteral("Add Task"), OvActionRole::secondary, true, m_listView);
    m_add->setObjectName(QStringLiteral("add-task"));
    m_add->setSymbol(QStringLiteral("plus"));
    // The focused task stays focused while the button is pressed.
    m_add->setFocusPolicy(Qt::NoFocus);
    connect(m_add, &OvButton::clicked, this, &ProjectTasksEditor::addTask);
    header->addWidget(m_add);
    m_actions = new QToolButton(m_listView);
    m_actions->setObjectName(QStringLiteral("task-list-actions"));
    m_actions->setAccessibleName(QStringLiteral("Task list actions"));
    m_actions->setToolTip(QStringLiteral("Task list actions"));
    m_actions->setAutoRaise(true);
    m_actions->setFocusPolicy(Qt::NoFocus);
    m_actions->setPopupMode(QToolButton::InstantPopup);
    m_menu = new QMenu(m_actions);
    m_actions->setMenu(m_menu);
    connect(m_menu, &QMenu::aboutToShow, this, &ProjectTasksEditor::rebuildMenu);
    header->addWidget(m_actions);
    listLayout->addLayout(header);

    // Ctrl+] and Ctrl+[ act on the focused task; the task field handles them itself while it has focus.
    m_indent = new QAction(QStringLiteral("Indent"), this);
    m_indent->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight));
    m_indent->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_indent, &QAction::triggered, this,
            [this] { editFocused(QStringLiteral("Indent Task"), [](ProjectTaskList &list, const QUuid &id) { list.indent(id); }); });
    addAction(m_indent);
    m_outdent = new QAction(QStringLiteral("Outdent"), this);
    m_outdent->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft));
    m_outdent->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(m_outdent, &QAction::triggered, this,
            [this] { editFocused(QStringLiteral("Outdent Task"), [](ProjectTaskList &list, const QUuid &id) { list.outdent(id); }); });
    addAction(m_outdent);

    m_rule = new QWidget(m_listView);
    m_rule->setAutoFillBackground(true);
    m_rule->setFixedHeight(1);
    listLayout->addWidget(m_rule);
    m_body = new QStackedWidget(m_listView);
    m_scroll = new QScrollArea(m_body);
    m_scroll->setObjectName(QStringLiteral("task-outline"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_host = new QWidget(m_scroll);
    m_host->setObjectName(QStringLiteral("task-rows"));
    m_host->setAutoFillBackground(true);
    // The host can hold the focus for two reasons: a click on the empty area takes it away from a
    // task, and setFocused and applyRows park it here when a field has to give it up.
    m_host->setFocusPolicy(Qt::ClickFocus);
    m_rowsLayout = new QVBoxLayout(m_host);
    m_rowsLayout->setContentsMargins(0, 8, 0, 8);
    m_rowsLayout->setSpacing(4);
    // Stands in for the rows not made yet, so the scroll bar covers the whole list. The layout
    // order is rows, tail, stretch; rows are inserted by their index, which keeps them above the
    // tail.
    m_tail = new QWidget(m_host);
    m_tail->setFixedHeight(0);
    m_rowsLayout->addWidget(m_tail);
    m_rowsLayout->addStretch(1);
    m_scroll->setWidget(m_host);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { realise(); });
    m_body->addWidget(m_scroll);
    listLayout->addWidget(m_body, 1);
    m_stack->addWidget(m_listView);

    followAppearance(this, [this] { restyle(); });
    // No list or row exists yet, so this first call sets colours and the menu icon without drawing
    // the outline. That waits for the first update.
    restyle();
}

ProjectTasksEditor::~ProjectTasksEditor() = default;

// Outside the trash these are the lists not marked deleted. In the trash a list appears if it is
// deleted itself or holds at least one deleted task, so a live list can show up in both views.
QList<ProjectTaskList> ProjectTasksEditor::visibleLists(const ProjectContent &project, bool trash)
{
    QList<ProjectTaskList> visible;
    for (const ProjectTaskList &list : project.lists) {
        if (!trash) {
            if (!list.deleted) visible << list;
            continue;
        }
        const bool holdsDeleted = std::any_of(list.tasks.begin(), list.tasks.end(), [](const ProjectTask &task) { return bool(task.deleted); });
        if (list.deleted || holdsDeleted) visible << list;
    }
    return visible;
}

// Falls back to the first visible list when the selected one is absent or hidden, for instance
// just after it was deleted. The result is a copy, and it is empty when no list is visible.
std::optional<ProjectTaskList> ProjectTasksEditor::currentList(const ProjectContent &project, bool trash)
{
    const QList<ProjectTaskList> visible = visibleLists(project, trash);
    for (const ProjectTaskList &list : visible)
        if (project.selectedList && list.id == *project.selectedList) return list;
    if (visible.isEmpty()) return std::nullopt;
    return visible.first();
}

void ProjectTasksEditor::update(const ProjectContent &project, const QString &query, bool trash)
{
    m_project = project;
    m_query = query;
    m_trash = trash;
    redraw();
}

// Completed tasks are shown until a setting has been saved that says otherwise.
bool ProjectTasksEditor::showCompleted() const { return m_defaults.boolValue(QString::fromLatin1(showCompletedKey)).value_or(true); }

void ProjectTasksEditor::setShowCompleted(bool on)
{
    m_defaults.set(QString::fromLatin1(showCompletedKey), platform::DefaultsValue(on));
    redraw();
}

bool ProjectTasksEditor::readOnly() const { return m_content.readOnly().has_value(); }

// Reads the content store and not m_project, which is only as recent as the last update. Rows use
// it where an edit depends on the present order or on a task still being there.
std::optional<ProjectTaskList> ProjectTasksEditor::storedList(const QUuid &listID) const
{
    if (const auto stored = m_content.content(m_project.catalogID))
        for (const ProjectTaskList &list : stored->lists)
            if (list.id == listID) return list;
    return std::nullopt;
}

void ProjectTasksEditor::editList(const QUuid &listID, const std::optional<QString> &actionName,
                                  const std::function<void(ProjectTaskList &)> &change)
{
    // The undo stack is asked for at each edit instead of being kept, so the one in use at that
    // moment receives it. Without a provider the edit is passed on with no stack.
    m_content.editList(listID, m_project.catalogID, actionName, m_undo ? m_undo() : nullptr, change);
}

// Makes a task the focused one, or none, and brings the keyboard focus in line with that. Calls
// come from the fields' own focus events as well as from code, so it can be entered again through
// setFocus; the nested call finds the same task and a field that has the focus, and ends there.
void ProjectTasksEditor::setFocused(const std::optional<QUuid> &task)
{
    const std::optional<QUuid> previous = m_focused;
    if (task != m_focused) {
        m_focused = task;
        // A caret request holds for the next focus change only.
        if (m_caret) {
            const auto request = *m_caret;
            // The request is taken out before it is tested, so one meant for a different task is
            // dropped and cannot move the caret later on.
            m_caret.reset();
            if (task && request.first == *task)
                QTimer::singleShot(0, this, [this, request] {
                    if (m_focused != request.first) return;
                    if (TaskRowWidget *row = this->row(request.first))
                        row->field()->moveCursor(request.second ? QTextCursor::End : QTextCursor::Start);
                });
        }
        // Redraws the highlight of the old and new row. It also lets the field that lost the focus
        // take over the stored text, which draw holds back while a row is focused.
        applyRows();
    }
    const bool enabled = m_focused.has_value() && !m_trash && !readOnly();
    m_indent->setEnabled(enabled);
    m_outdent->setEnabled(enabled);
    if (m_focused) {
        // row makes the widget first if the task lies below the rows made so far, so a task
        // further down can be focused without scrolling to it.
        if (TaskRowWidget *row = this->row(*m_focused); row && !row->field()->hasFocus()) row->field()->setFocus(Qt::OtherFocusReason);
    } else if (QWidget *focus = QApplication::focusWidget(); previous && focus && m_host->isAncestorOf(focus) &&
                                                                focus->objectName() == QStringLiteral("task-text-") + contentIdText(*previous)) {
        // Only the field that had the focus gives it up: focus passing to another field is left alone.
        m_host->setFocus(Qt::OtherFocusReason);
    }
}

// Focuses a task that has just been made and scrolls to it. m_reveal remembers the last one, so a
// second call for the same task does not scroll again. An empty id just clears the focus.
void ProjectTasksEditor::added(const std::optional<QUuid> &task)
{
    setFocused(task);
    if (!task || m_reveal == task) return;
    m_reveal = task;
    revealTask(*task);
}

void ProjectTasksEditor::discarded(const std::optional<QUuid> &task, bool atEnd)
{
    if (task)
        m_caret = std::make_pair(*task, atEnd);
    else
        m_caret.reset();
    setFocused(task);
}

// A new row has no usable size until the layout has run, so scrolling waits one turn of the event
// loop. If the field is still not laid out, the row is brought into view as well as possible and
// the field is tried once more a turn later.
void ProjectTasksEditor::revealTask(const QUuid &task)
{
    QPointer<ProjectTasksEditor> self = this;
    QTimer::singleShot(0, this, [self, task] {
        if (!self || self->revealField(task)) return;
        if (TaskRowWidget *row = self->row(task)) self->m_scroll->ensureWidgetVisible(row, 0, 0);
        QTimer::singleShot(0, self, [self, task] {
            if (!self || self->revealField(task)) return;
            if (TaskRowWidget *row = self->row(task)) self->m_scroll->ensureWidgetVisible(row, 0, 0);
        });
    });
}

bool ProjectTasksEditor::revealField(const QUuid &task)
{
    QWidget *top = window();
    if (!top) return false;
    auto *field = top->findChild<QWidget *>(QStringLiteral("task-text-") + contentIdText(task));
    // A height of 1 or less means the field has not been laid out. The search covers the whole
    // window by object name, so the ancestor check rejects a field that belongs to some other
    // outline.
    if (!field || field->height() <= 1 || !m_host->isAncestorOf(field)) return false;
    m_scroll->ensureWidgetVisible(field, 0, 8);
    return true;
}

void ProjectTasksEditor::addTask()
{
    if (!m_list) return;
    auto made = std::make_shared<std::optional<QUuid>>();
    // The focused task is passed as the anchor, which is why the Add button must not take the
    // focus when pressed. With no focused task the anchor is empty.
    editList(m_list->id, QStringLiteral("Add Task"), [anchor = m_focused, made](ProjectTaskList &list) { *made = list.addTask(QString(), anchor); });
    added(*made);
}

void ProjectTasksEditor::editFocused(const QString &actionName, const std::function<void(ProjectTaskList &, const QUuid &)> &change)
{
    // The same conditions switch the indent and outdent actions off, and they are tested again
    // here because the state may have changed since the actions were last updated.
    if (!m_focused || !m_list || m_trash || readOnly()) return;
    editList(m_list->id, actionName, [change, id = *m_focused](ProjectTaskList &list) { change(list, id); });
}

void ProjectTasksEditor::deleteOrRestoreList()
{
    if (!m_list) return;
    // Read once and captured, so the action's name and its effect agree. Deleting sets a date and
    // leaves the list in the project, which is how the trash can show and restore it.
    const bool deleted = m_list->deleted.has_value();
    editList(m_list->id, deleted ? QStringLiteral("Restore List") : QStringLiteral("Delete List"), [deleted](ProjectTaskList &list) {
        if (deleted)
            list.deleted.reset();
        else
            list.deleted = ContentDate::now();
    });
}

void ProjectTasksEditor::rebuildMenu()
{
    // clear deletes the entries that the menu owns. The indent and outdent actions belong to the
    // editor, so they are merely taken out and can be added again.
    m_menu->clear();
    if (!m_trash) {
        m_menu->addAction(m_indent);
        m_menu->addAction(m_outdent);
    }
    const bool deleted = m_list && m_list->deleted.has_value();
    m_menu->addAction(deleted ? QStringLiteral("Restore List") : QStringLiteral("Delete List"), this, &ProjectTasksEditor::deleteOrRestoreList);
}

// Gathers what a row needs to draw itself and to act later. setRow redraws on a difference in this
// value, so anything new that a row's look depends on must be added here as well.
TaskEditorRow ProjectTasksEditor::rowValue(const TaskLine &line) const
{
    TaskEditorRow row;
    row.line = line;
    row.listID = m_list ? m_list->id : QUuid();
    row.catalogID = m_project.catalogID;
    row.noteLinks = m_noteLinks;
    if (line.task.noteID)
        for (const TaskNoteLink &link : m_noteLinks)
            if (link.id == *line.task.noteID) row.noteTitle = link.title;
    row.trash = m_trash;
    row.readOnly = readOnly();
    row.query = m_query;
    row.showCompleted = m_showCompleted;
    row.isFocused = m_focused == line.task.id;
    row.dark = m_dark;
    row.increasedContrast = m_contrast;
    return row;
}

void ProjectTasksEditor::showEmpty(QWidget *area, OvEmptyState *&slot, const QString &title, const QString &detail)
{
    // The area has to be a QStackedWidget, since the cast is not checked; callers pass m_stack or
    // m_body. The slot remembers that area's empty state, which is replaced when the title differs
    // and reused otherwise.
    auto *stack = static_cast<QStackedWidget *>(area);
    if (!slot || slot->titleLabel()->text() != title) {
        if (slot) {
            stack->removeWidget(slot);
            slot->deleteLater();
        }
        slot = new OvEmptyState(QStringLiteral("checklist"), title, detail, std::nullopt, {}, stack);
        slot->setObjectName(QStringLiteral("tasks-empty-state"));
        stack->addWidget(slot);
    }
    stack->setCurrentWidget(slot);
}

void ProjectTasksEditor::redraw()
{
    const OvTheme theme = OvTheme::current();
    m_dark = theme.dark;
    m_contrast = theme.increasedContrast;
    // Read once per redraw: the defaults file may be read again on every look.
    m_showCompleted = showCompleted();
    m_list = currentList(m_project, m_trash);
    m_noteLinks.clear();
    for (const ProjectNote &note : m_project.notes)
        if (note.isLive()) m_noteLinks << TaskNoteLink{note.id, note.title};
    if (!m_list) {
        // With no lines left, applyRows removes the remaining rows, so none stays behind pointing
        // at a list that is not shown.
        m_lines.clear();
        applyRows();
        showEmpty(m_stack, m_noList, m_trash ? QStringLiteral("No deleted tasks") : QStringLiteral("Track work for this project"),
                  readOnly() ? m_content.readOnlyText() : QStringLiteral("Create a task list, or use Paste Task List to keep an existing outline."));
        return;
    }
    m_stack->setCurrentWidget(m_listView);

    const QList<ProjectTaskList> lists = visibleLists(m_project, m_trash);
    bool same = m_picker->count() == lists.size();
    for (qsizetype i = 0; same && i < lists.size(); ++i)
        same = m_picker->itemData(int(i)).toUuid() == lists.at(i).id && m_picker->itemText(int(i)) == lists.at(i).title;
    // The picker is refilled only when an id, a title or the number of lists has changed.
    // Rebuilding it on each redraw would disturb a popup that is open.
    if (!same) {
        const QSignalBlocker block(m_picker);
        m_picker->clear();
        for (const ProjectTaskList &list : lists) m_picker->addItem(list.title, list.id);
    }
    for (qsizetype i = 0; i < lists.size(); ++i)
        if (lists.at(i).id == m_list->id && m_picker->currentIndex() != i) {
            const QSignalBlocker block(m_picker);
            m_picker->setCurrentIndex(int(i));
        }
    // With one list the title field is its heading; the picker would only repeat it.
    m_picker->setVisible(lists.size() > 1);
    // setText would move the cursor to the end, so an equal title is left alone. Otherwise typing
    // in the middle of the name would lose its place on the next redraw.
    if (m_title->text() != m_list->title) m_title->setText(m_list->title);
    m_title->setReadOnly(readOnly());
    m_completed->setVisible(!m_trash);
    m_completed->setChecked(m_showCompleted);
    m_add->setVisible(!m_trash && !readOnly());
    // Its menu holds only edits of the list.
    m_actions->setVisible(!readOnly());
    const bool enabled = m_focused.has_value() && !m_trash && !readOnly();
    m_indent->setEnabled(enabled);
    m_outdent->setEnabled(enabled);

    m_lines = TaskLine::lines(*m_list, m_query, m_showCompleted, m_trash);
    if (m_lines.isEmpty())
        showEmpty(m_body, m_empty, m_query.isEmpty() ? QStringLiteral("Ready for the next task") : QStringLiteral("No matching tasks"),
                  readOnly() ? m_content.readOnlyText() : QStringLiteral("Add a task, or paste an indented list from Notes."));
    else
        m_body->setCurrentWidget(m_scroll);
    applyRows();
}

// Fits the made rows to m_lines. Widgets are found by task id, so a task that moved keeps its
// field, with its caret and undo history, as long as it stays within the made part. Rows further
// down are left to realise.
void ProjectTasksEditor::applyRows()
{
    // A row going away can move the keyboard focus, which redraws the rows again: that runs after this.
    if (m_applying) {
        m_again = true;
        return;
    }
    m_applying = true;
    do {
        m_again = false;
        QHash<QUuid, TaskRowWidget *> existing;
        for (TaskRowWidget *row : std::as_const(m_rows)) existing.insert(row->taskID(), row);
        // Only as many places are filled as there were rows before. With 500 lines and 20 rows,
        // the first 20 lines are matched; with 3 lines and 20 rows, 3 places remain and at least
        // 17 rows go. On the first run there are no rows, so realise makes them.
        const qsizetype target = std::min(m_lines.size(), m_rows.size());
        QList<TaskRowWidget *> order;
        order.reserve(target);
        for (qsizetype i = 0; i < target; ++i) {
            const TaskLine &line = m_lines.at(i);
            const TaskEditorRow value = rowValue(line);
            if (TaskRowWidget *row = existing.take(line.id())) {
                if (row->setRow(value)) ++m_rowUpdates;
                order << row;
            } else {
                order << new TaskRowWidget(*this, value, m_host);
                ++m_rowsMade;
            }
        }
        for (TaskRowWidget *gone : std::as_const(existing)) {
            // The host takes the focus before the row is hidden, because Qt would otherwise pass
            // it to the next widget in line, possibly another task's field. The focus-out this
            // causes can call applyRows again, which sets m_again and gives the loop another
            // round.
            if (gone->isAncestorOf(QApplication::focusWidget())) m_host->setFocus(Qt::OtherFocusReason);
            m_rowsLayout->removeWidget(gone);
            gone->hide();
            // Deletion is put off because the call may have started in this very row, for example
            // in its key handler, which still has to return.
            gone->deleteLater();
        }
        if (order != m_rows) {
            // The rows are taken out and put back one by one at their index. Skipping this when
            // the order is unchanged spares a full layout on the common redraw.
            for (TaskRowWidget *row : std::as_const(order)) m_rowsLayout->removeWidget(row);
            for (qsizetype i = 0; i < order.size(); ++i) {
                m_rowsLayout->insertWidget(int(i), order.at(i));
                order.at(i)->show();
            }
            m_rows = order;
        }
    } while (m_again);
    // The flag has to be down before realise is called, since realise returns at once while rows
    // are being applied.
    m_applying = false;
    realise();
}

// Makes rows until they reach past the visible part, and at least through index upTo. Heights come
// from size hints because new rows have not been laid out. With a viewport of 400 at the top, 600
// pixels are wanted; at 34 per row plus 4 spacing after the 8 margin, 16 rows reach 616. The 8 and
// 4 must match the margins and spacing of m_rowsLayout. Scrolling back does not remove rows.
void ProjectTasksEditor::realise(qsizetype upTo)
{
    if (m_applying) return;
    int bottom = 8;
    for (TaskRowWidget *row : std::as_const(m_rows)) bottom += row->sizeHint().height() + 4;
    const int wanted = m_scroll->verticalScrollBar()->value() + std::max(m_scroll->viewport()->height(), 200) + madeAhead;
    while (m_rows.size() < m_lines.size() && (bottom < wanted || m_rows.size() <= upTo)) {
        auto *row = new TaskRowWidget(*this, rowValue(m_lines.at(m_rows.size())), m_host);
        ++m_rowsMade;
        m_rowsLayout->insertWidget(int(m_rows.size()), row);
        row->show();
        m_rows << row;
        bottom += row->sizeHint().height() + 4;
    }
    // With 100 lines and 16 rows made, the tail stands for 84 rows of 38 pixels, which is 3192. It
    // shrinks as rows are made and reaches 0 at the end of the list.
    m_tail->setFixedHeight(int(m_lines.size() - m_rows.size()) * (estimatedRowHeight + 4));
}

// Looking up a task can create widgets: if it lies beyond the made rows, all rows up to it are
// made first. Null means the task is not among the shown lines, or that rows are being applied and
// realise could not run.
TaskRowWidget *ProjectTasksEditor::row(const QUuid &task)
{
    for (TaskRowWidget *row : std::as_const(m_rows))
        if (row->taskID() == task) return row;
    for (qsizetype i = m_rows.size(); i < m_lines.size(); ++i)
        if (m_lines.at(i).id() == task) {
            realise(i);
            return i < m_rows.size() ? m_rows.at(i) : nullptr;
        }
    return nullptr;
}

QList<TaskRowWidget *> ProjectTasksEditor::rows() const { return m_rows; }

OvEmptyState *ProjectTasksEditor::shownEmptyState() const
{
    if (m_noList && m_stack->currentWidget() == m_noList) return m_noList;
    // m_empty can still be the current page of m_body while the no-list page covers it, so the
    // outer stack is checked too.
    if (m_empty && m_stack->currentWidget() == m_listView && m_body->currentWidget() == m_empty) return m_empty;
    return nullptr;
}

void ProjectTasksEditor::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette host = m_host->palette();
    host.setColor(QPalette::Window, theme.surface());
    m_host->setPalette(host);
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, theme.border());
    m_rule->setPalette(rule);
    QPalette title = m_title->palette();
    title.setColor(QPalette::Base, theme.surface());
    title.setColor(QPalette::Text, theme.text());
    title.setColor(QPalette::PlaceholderText, theme.secondary());
    m_title->setPalette(title);
    m_actions->setIcon(tintedSymbol(QStringLiteral("ellipsis"), 16, theme.text(), devicePixelRatioF()));
    // Row icons and palettes are set in draw from the current theme, so a change of appearance has
    // to go through redraw. It is skipped as long as there is no list and no row to recolour.
    if (m_list || !m_rows.isEmpty()) redraw();
}

} // namespace orvane
