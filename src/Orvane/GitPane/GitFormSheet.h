#pragma once
#include "OrvaneHarnessCore/Git/GitRequest.h"
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"

#include <QtCore/QUuid>
#include <QtWidgets/QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;

namespace orvane {

class OvButton;

// A request the user completes in a sheet before it runs.
struct GitForm {
    QUuid id;
    CatalogEntry project;
    GitRequest request;
};

// The sheet that completes a form's request: a branch name, a stash message, a remote's name and
// address. It edits a copy of the request, hands it to `accept` and closes; it never runs Git.
class GitFormSheet final : public QDialog {
    Q_OBJECT
public:
    GitFormSheet(GitForm form, std::function<void(const GitRequest &)> accept, QWidget *parent = nullptr);

    const GitForm &form() const { return m_form; }
    // Whether the confirm button may be used with the fields as they are.
    bool canConfirm() const;
    // The form's request with the fields written in.
    GitRequest completedRequest() const;

    QLineEdit *nameField() const { return m_name; }
    QLineEdit *messageField() const { return m_message; }
    QCheckBox *includeUntrackedBox() const { return m_includeUntracked; }
    OvButton *confirmButton() const { return m_confirm; }
    OvButton *cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void confirm();
    void refreshConfirm();

    GitForm m_form;
    std::function<void(const GitRequest &)> m_accept;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_message = nullptr;
    QCheckBox *m_includeUntracked = nullptr;
    OvButton *m_confirm = nullptr;
    OvButton *m_cancel = nullptr;
};

} // namespace orvane
