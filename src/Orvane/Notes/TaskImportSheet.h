#pragma once
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtWidgets/QDialog>

#include <functional>

class QLabel;
class QLineEdit;
class QSplitter;

namespace orvane {

class OvButton;
class ProjectTextEditor;

// "Paste Task List…": pasted outline text and a list name, read on every change into a list shown as
// its Markdown beside the text with its task count. Import hands the list over; Cancel or Escape nothing.
class TaskImportSheet final : public QDialog {
    Q_OBJECT
public:
    explicit TaskImportSheet(std::function<void(const ProjectTaskList &)> accept, QWidget *parent = nullptr);

    static QString tooLongText() { return QStringLiteral("The list is too long to import: at most 10,000 tasks and 1 MiB."); }

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    ProjectTextEditor *editor() const { return m_editor; }
    QLineEdit *titleField() const { return m_title; }
    QLabel *preview() const { return m_preview; }
    QLabel *countLabel() const { return m_count; }
    QLabel *refusalLabel() const { return m_refusal; }
    OvButton *importButton() const { return m_import; }
    OvButton *cancelButton() const { return m_cancel; }
    QSplitter *splitter() const { return m_splitter; }

    void importList();

private:
    void refresh();

    std::function<void(const ProjectTaskList &)> m_accept;
    QString m_text;
    ProjectTextEditor *m_editor = nullptr;
    QLineEdit *m_title = nullptr;
    QSplitter *m_splitter = nullptr;
    QLabel *m_preview = nullptr;
    QLabel *m_count = nullptr;
    QLabel *m_refusal = nullptr;
    OvButton *m_cancel = nullptr;
    OvButton *m_import = nullptr;
};

} // namespace orvane
