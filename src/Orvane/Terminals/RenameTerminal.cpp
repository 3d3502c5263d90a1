/*
 * Runs a small modal dialog built on the spot and passes the typed title to the terminals model
 * when it is accepted.
 */
#include "Orvane/Terminals/RenameTerminal.h"

#include "OrvanePresentation/Terminals/AppTerminals.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

void renameTerminal(const ProjectTerminal &tab, AppTerminals &terminals)
{
    // The dialog lives on the stack and owns the widgets and layout created below, so leaving the
    // function by either path frees them. Without an active window it has no parent.
    QDialog alert(QApplication::activeWindow());
    alert.setObjectName(QStringLiteral("rename-terminal"));
    alert.setWindowTitle(QStringLiteral("Rename Terminal"));
    alert.setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(&alert);
    auto *message = new QLabel(QStringLiteral("Rename Terminal"), &alert);
    message->setTextFormat(Qt::PlainText);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    layout->addWidget(message);
    auto *field = new QLineEdit(tab.title, &alert);
    field->setObjectName(QStringLiteral("rename-terminal-field"));
    field->setFixedSize(300, 24);
    // With the old title selected, typing replaces it at once.
    field->selectAll();
    layout->addWidget(field);
    auto *buttons = new QDialogButtonBox(&alert);
    QPushButton *rename = buttons->addButton(QStringLiteral("Rename"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    // Makes Return in the field press Rename.
    rename->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &alert, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &alert, &QDialog::reject);
    layout->addWidget(buttons);
    field->setFocus();
    // exec blocks until the dialog closes; Cancel, Escape and closing the window all return here
    // without a call to the model.
    if (alert.exec() != QDialog::Accepted) return;
    // Exactly as typed: the model trims and shortens.
    terminals.rename(tab.id, field->text());
}

} // namespace orvane
