/*
 * Builds a window-modal dialog whose fields depend on the request's operation, and turns what is
 * typed into a finished request. Each edit runs refreshConfirm, which enables the confirm button
 * by canConfirm. A click or Return leads to confirm, which checks again, takes completedRequest,
 * calls the callback and then closes the dialog. The stored form is never changed; the fields are
 * written into a copy.
 */
#include "Orvane/GitPane/GitFormSheet.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/RunPanes/InspectionText.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace git_form_sheet {

// Adds a chromed line edit to the column and returns the inner edit, which is what the sheet reads
// later. The placeholder doubles as the accessible name.
QLineEdit *field(const QString &placeholder, const QString &name, QVBoxLayout *layout, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(placeholder);
    edit->setAccessibleName(placeholder);
    layout->addWidget(new OvFieldChrome(edit, parent));
    return edit;
}

} // namespace git_form_sheet

GitFormSheet::GitFormSheet(GitForm form, std::function<void(const GitRequest &)> accept, QWidget *parent)
    : QDialog(parent), m_form(std::move(form)), m_accept(std::move(accept))
{
    setObjectName(QStringLiteral("git-form"));
    setWindowModality(Qt::WindowModal);
    // Closing by either button deletes the sheet, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(480);
    const GitOperation operation = m_form.request.operation;
    setWindowTitle(title(operation));
    applyPageBackground(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    QLabel *heading = inspection_text::plainLabel(title(operation), OvTheme::systemFont(17, QFont::DemiBold), this);
    heading->setObjectName(QStringLiteral("git-form-title"));
    column->addWidget(heading);
    QFont mono = OvTheme::monoFont();
    mono.setPixelSize(12);
    const QString location = m_form.request.expectedRoot.value_or(m_form.request.directory.toLocalFile());
    QLabel *where = inspection_text::selectableLabel(location, mono, this);
    where->setObjectName(QStringLiteral("git-form-location"));
    column->addWidget(where);

    // The operation decides which members exist: stash leaves m_name null, and the branch forms
    // leave m_message and m_includeUntracked null. canConfirm and completedRequest rely on the
    // same split, so a new kind of form has to be added in all three.
    if (operation == GitOperation::stash) {
        m_message = git_form_sheet::field(QStringLiteral("Stash message (optional)"), QStringLiteral("git-form-message"), column, this);
        m_includeUntracked = new QCheckBox(QStringLiteral("Include untracked files"), this);
        m_includeUntracked->setObjectName(QStringLiteral("git-form-untracked"));
        column->addWidget(m_includeUntracked);
    } else if (operation == GitOperation::addRemote) {
        m_name = git_form_sheet::field(QStringLiteral("Remote name"), QStringLiteral("git-form-name"), column, this);
        m_message = git_form_sheet::field(QStringLiteral("Remote URL or local path"), QStringLiteral("git-form-message"), column, this);
    } else {
        m_name = git_form_sheet::field(QStringLiteral("New local branch name"), QStringLiteral("git-form-name"), column, this);
        if (operation == GitOperation::switchBranch) {
            QLabel *track = inspection_text::plainLabel(QStringLiteral("Track ") + m_form.request.reference, OvTheme::systemFont(12), this);
            track->setObjectName(QStringLiteral("git-form-track"));
            column->addWidget(track);
        }
    }
    // Prefills the name from the request before the signals are connected, so refreshConfirm is
    // called by hand at the end of the constructor.
    if (m_name) m_name->setText(operation == GitOperation::addRemote ? m_form.request.remote : m_form.request.branch);

    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::secondary, false, this);
    m_cancel->setObjectName(QStringLiteral("git-form-cancel"));
    buttons->addWidget(m_cancel);
    m_confirm = new OvButton(title(operation), OvActionRole::secondary, false, this);
    m_confirm->setObjectName(QStringLiteral("git-form-confirm"));
    buttons->addWidget(m_confirm);
    column->addLayout(buttons);

    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QAbstractButton::clicked, this, &GitFormSheet::confirm);
    for (QLineEdit *edit : {m_name, m_message})
        if (edit) connect(edit, &QLineEdit::textChanged, this, &GitFormSheet::refreshConfirm);
    refreshConfirm();
}

// A stash can be confirmed with an empty message. A remote needs both name and address: "origin"
// with an empty address keeps the button disabled. The other operations need just the branch name.
bool GitFormSheet::canConfirm() const
{
    const GitOperation operation = m_form.request.operation;
    if (operation == GitOperation::stash) return true;
    if (!m_name || m_name->text().isEmpty()) return false;
    if (operation == GitOperation::addRemote) return m_message && !m_message->text().isEmpty();
    return true;
}

GitRequest GitFormSheet::completedRequest() const
{
    GitRequest request = m_form.request;
    switch (request.operation) {
    case GitOperation::stash:
        request.message = m_message->text();
        request.includeUntracked = m_includeUntracked->isChecked();
        break;
    // The remote's address travels in the request's message, the same member that holds a stash
    // message.
    case GitOperation::addRemote:
        request.remote = m_name->text();
        request.message = m_message->text();
        break;
    default: request.branch = m_name->text(); break;
    }
    return request;
}

void GitFormSheet::refreshConfirm()
{
    m_confirm->setEnabled(canConfirm());
}

// The callback runs while the sheet is still open, and closing comes last. It must not be empty,
// since calling an empty std::function throws.
void GitFormSheet::confirm()
{
    if (!canConfirm()) return;
    const GitRequest request = completedRequest();
    const auto accept = m_accept;
    accept(request);
    QDialog::accept();
}

void GitFormSheet::keyPressEvent(QKeyEvent *event)
{
    // Return confirms only while the confirm button is enabled; Escape cancels.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (canConfirm()) confirm();
        // Accepted even when nothing was confirmed, so Return goes no further: neither to QDialog,
        // which would click a default button, nor to a parent.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace orvane
