#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include "Orvane/Notes/NoteText.h"

#include <QtCore/QFutureWatcher>
#include <QtCore/QTimer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QPlainTextEdit;

namespace orvane {

class NoteTextView;

// Edits the text of one note: keeps its NoteTextView in step with the stored note it is given and
// reports every edit as (body, RTF or nothing). It never writes the model itself. An edit of a short note
// is reported before the key's event ends; in a long one, reading the whole note and writing its RTF
// would hold every key, so the edits of a turn are reported together on a later one, the RTF written on
// another thread, and whatever is held back is reported at once on flush(), focus out, hiding and a new
// note from the host.
class ProjectNoteEditor : public QWidget {
    Q_OBJECT
public:
    using ChangeHandler = std::function<void(const QString &body, const std::optional<QByteArray> &richText)>;
    // Writes a long note's RTF on another thread (the note's own writer unless a test holds it).
    using RichTextWriter = std::function<std::optional<QByteArray>(const NoteText &text)>;

    explicit ProjectNoteEditor(ChangeHandler onChange, QWidget *parent = nullptr, RichTextWriter writer = {});
    ~ProjectNoteEditor() override;

    // Brings the view in line with the note: loads it only when its body or RTF differ from what the
    // view last loaded or reported (the caret kept, clamped), then sets prompt, editability and colours.
    void update(const ProjectNote &note, bool editable, bool dark);

    NoteTextView *textView() const { return m_view; }

    // Reports at once an edit not reported yet.
    void flush();
    // Whether an edit is held back.
    bool unreported() const { return m_unreported; }
    // No more reports: the host is going away.
    void detach() { m_onChange = nullptr; }

Q_SIGNALS:
    // A sentence for the pane's notice (a refused paste).
    void notice(const QString &text);

protected:
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void textChanged();
    // The whole report on this thread.
    void report();
    // Reads the note and starts writing its RTF on another thread.
    void startReport();
    void richTextWritten();
    bool needsRichText(const NoteText &text) const;
    void deliver(const QString &body, const std::optional<QByteArray> &richText);

    ChangeHandler m_onChange;
    RichTextWriter m_write;
    NoteTextView *m_view = nullptr;
    ProjectNote m_note;
    std::optional<QString> m_body;
    std::optional<QByteArray> m_richText;
    // Edits held back: counted, the count the last report covers, the one being written.
    bool m_unreported = false;
    quint64 m_edits = 0;
    quint64 m_reported = 0;
    quint64 m_writing = 0;
    QString m_writingBody;
    NoteText m_writingText;
    QTimer m_reportStep;
    QFutureWatcher<std::optional<QByteArray>> m_writer;
    int m_updates = 0;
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
