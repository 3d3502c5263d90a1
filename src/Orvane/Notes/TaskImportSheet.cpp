/*
 * Turns pasted outline text and a list name into a task list, with a live preview before anything
 * is handed over. Edits to the text arrive through setText and edits to the name through the line
 * edit's signal; both end in refresh, which reads the whole input again and redraws the preview,
 * count, refusal and Import button from that one result. No parsed list is kept between calls, so
 * importList reads the same two inputs anew, passes the list to the callback and closes the
 * dialog.
 */
#include "TaskImportSheet.h"

#include "ProjectNoteEditor.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvTheme.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

TaskImportSheet::TaskImportSheet(std::function<void(const ProjectTaskList &)> accept, QWidget *parent)
    : QDialog(parent), m_accept(std::move(accept))
{
    setObjectName(QStringLiteral("task-import-sheet"));
    setWindowTitle(QStringLiteral("Paste Task List"));
    setFixedWidth(680);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    auto *heading = new QLabel(QStringLiteral("Paste a task list"), this);
    heading->setFont(OvTheme::systemFont(17, QFont::DemiBold));
    layout->addWidget(heading);
    auto *explanation = new QLabel(QStringLiteral("Indentation creates child tasks. Checkboxes preserve completion."), this);
    explanation->setFont(OvTheme::systemFont(12));
    layout->addWidget(explanation);
    m_title = new QLineEdit(QStringLiteral("Imported tasks"), this);
    m_title->setObjectName(QStringLiteral("task-import-title"));
    m_title->setPlaceholderText(QStringLiteral("List name"));
    m_title->setAccessibleName(QStringLiteral("List name"));
    // Connected after the field got its initial text, so refresh cannot run while the widgets it
    // uses are still null.
    connect(m_title, &QLineEdit::textChanged, this, &TaskImportSheet::refresh);
    layout->addWidget(new OvFieldChrome(m_title, this));

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setFixedHeight(280);
    m_editor = new ProjectTextEditor([this](const QString &text) { setText(text); }, m_splitter);
    m_editor->setObjectName(QStringLiteral("task-import-text"));
    // The fixed width of 680 less two margins of 24 leaves 632; two minimums of 260 take 520, so
    // the divider has about 112 pixels of play, less its own width.
    m_editor->setMinimumWidth(260);
    m_splitter->addWidget(m_editor);
    auto *scroll = new QScrollArea(m_splitter);
    scroll->setMinimumWidth(260);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_preview = new QLabel(scroll);
    m_preview->setObjectName(QStringLiteral("task-import-preview"));
    // Without this the label would guess the format, and pasted text that looks like HTML would be
    // rendered instead of shown literally.
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_preview->setContentsMargins(12, 12, 12, 12);
    m_preview->setFont(OvTheme::monoFont());
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scroll->setWidget(m_preview);
    m_splitter->addWidget(scroll);
    layout->addWidget(m_splitter);

    m_refusal = new QLabel(this);
    m_refusal->setObjectName(QStringLiteral("task-import-refusal"));
    m_refusal->setFont(OvTheme::systemFont(12));
    m_refusal->setWordWrap(true);
    layout->addWidget(m_refusal);

    auto *row = new QHBoxLayout;
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("task-import-count"));
    row->addWidget(m_count);
    row->addStretch(1);
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::secondary, false, this);
    m_cancel->setObjectName(QStringLiteral("task-import-cancel"));
    connect(m_cancel, &OvButton::clicked, this, &QDialog::reject);
    row->addWidget(m_cancel);
    m_import = new OvButton(QStringLiteral("Import"), OvActionRole::secondary, false, this);
    m_import->setObjectName(QStringLiteral("task-import-accept"));
    connect(m_import, &OvButton::clicked, this, &TaskImportSheet::importList);
    row->addWidget(m_import);
    layout->addLayout(row);

    // Both calls stay last because refresh dereferences the editor, preview, labels and Import
    // button.
    followAppearance(this, [this] { refresh(); });
    refresh();
}

void TaskImportSheet::setText(const QString &text)
{
    // Unchanged text stops here, so an editor that reports back the text refresh just gave it
    // cannot start another round.
    if (m_text == text) return;
    m_text = text;
    refresh();
}

void TaskImportSheet::importList()
{
    // Read once more: the list handed over has fresh ids but the preview's tasks.
    const OutlineImport read = ProjectTaskList::importing(QStringView(m_text), m_title->text());
    // Repeats the condition that enables the button, since this method is public and can be called
    // without it. On return the dialog stays open.
    if (!read.list || read.list->tasks.isEmpty()) return;
    // The callback receives a reference to a local value, so it must copy the list to keep it
    // beyond the call.
    if (m_accept) m_accept(*read.list);
    accept();
}

void TaskImportSheet::refresh()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.canvas());
    palette.setColor(QPalette::WindowText, theme.text());
    setPalette(palette);
    m_editor->update(m_text, true, true, theme.dark);
    const OutlineImport read = ProjectTaskList::importing(QStringView(m_text), m_title->text());
    // A refused input and a list without tasks both count 0 and disable Import, but only the
    // refusal shows the message. Three tasks give "3 tasks" and enable it.
    const qsizetype count = read.list ? read.list->tasks.size() : 0;
    m_preview->setText(read.list ? read.list->markdown() : QString());
    m_count->setText(QString::asprintf("%lld", qlonglong(count)) + QStringLiteral(" tasks"));
    m_refusal->setVisible(!read.list);
    m_refusal->setText(read.list ? QString() : tooLongText());
    QPalette refusal = m_refusal->palette();
    refusal.setColor(QPalette::WindowText, theme.fault());
    m_refusal->setPalette(refusal);
    m_import->setEnabled(count > 0);
}

} // namespace orvane
