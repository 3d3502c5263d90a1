#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace orvane {

class NoteTextView;

// Edits the text of one note: keeps its NoteTextView in step with the stored note it is given and
// reports every edit as (body, RTF or nothing). It never writes the model itself.
class ProjectNoteEditor : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const QString &body, const std::optional<QByteArray> &richText)>;

    explicit ProjectNoteEditor(ChangeHandler onChange, QWidget *parent = nullptr);
    ~ProjectNoteEditor() override;

    // Brings the view in line with the note: loads it only when its body or RTF differ from what the
    // view last loaded or reported (the caret kept, clamped), then sets prompt, editability and colours.
    void update(const ProjectNote &note, bool editable, bool dark);

    NoteTextView *textView() const { return m_view; }

Q_SIGNALS:
    // A sentence for the pane's notice (a refused paste).
    void notice(const QString &text);

private:
    void report();

    ChangeHandler m_onChange;
    NoteTextView *m_view = nullptr;
    ProjectNote m_note;
    std::optional<QString> m_body;
    std::optional<QByteArray> m_richText;
};

// The plain text editor of the pane: no formatting at all, nothing substituted, bound to a text value.
class ProjectTextEditor : public QWidget {
    Q_OBJECT
public:
    explicit ProjectTextEditor(std::function<void(const QString &)> write, QWidget *parent = nullptr);
    ~ProjectTextEditor() override;

    // The bound text replaces the view's only when they differ, so typing keeps the caret and undo.
    void update(const QString &text, bool monospaced, bool editable, bool dark);

    QPlainTextEdit *textView() const { return m_view; }

private:
    std::function<void(const QString &)> m_write;
    QPlainTextEdit *m_view = nullptr;
};

} // namespace orvane
