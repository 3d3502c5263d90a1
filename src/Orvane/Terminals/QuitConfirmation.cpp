/*
 * Composes the text of the quit question and asks it in a blocking alert, returning the answer as
 * a bool.
 */
#include "Orvane/Terminals/QuitConfirmation.h"

#include "Orvane/Components/OvAlert.h"

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

namespace orvane {

// Joins fixed pieces around the counts. One run "A" and one terminal begin "This stops the run
// “A”, the running terminal"; runs "A" and "B" with three terminals begin "This stops 2 runs (“A”,
// “B”), 3 running terminals". Without runs that part is left out.
QString quitConfirmationText(int count, bool mentionsResume, const QStringList &runs)
{
    QString text = QStringLiteral("This stops ");
    const auto quoted = [](const QString &name) { return QStringLiteral("\u201C") + name + QStringLiteral("\u201D"); };
    if (runs.size() == 1) {
        text += QStringLiteral("the run ") + quoted(runs.first()) + QStringLiteral(", ");
    } else if (runs.size() > 1) {
        QStringList names;
        for (const QString &run : runs) names.push_back(quoted(run));
        text += QString::number(runs.size()) + QStringLiteral(" runs (") + names.join(QStringLiteral(", ")) + QStringLiteral("), ");
    }
    text += count == 1 ? QStringLiteral("the running terminal") : QString::number(count) + QStringLiteral(" running terminals");
    text += QStringLiteral(" and its owned commands. Saved tab definitions and agent conversations remain available.");
    if (mentionsResume) text += QStringLiteral(" Orvane will resume agent conversations with saved IDs when it opens again.");
    return text;
}

bool confirmQuitWithRunningTerminals(int count, const QString &message, const QString &confirmTitle, bool mentionsResume, const QStringList &runs)
{
    // With no terminal there is nothing to ask, so no alert is built.
    if (count < 1) return true;
    QMessageBox alert;
    alert.setObjectName(QStringLiteral("quit-running-terminals"));
    alert.setWindowTitle(QStringLiteral("Orvane"));
    applyDesignAlert(alert);
    alert.setTextFormat(Qt::PlainText);
    alert.setText(message);
    alert.setInformativeText(quitConfirmationText(count, mentionsResume, runs));
    QPushButton *confirm = alert.addButton(confirmTitle, QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("quit-stop-terminals"));
    QPushButton *cancel = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("quit-cancel"));
    // Return confirms and Escape cancels; both are set explicitly because the buttons are custom
    // ones.
    alert.setDefaultButton(confirm);
    alert.setEscapeButton(cancel);
    alert.exec();
    // exec does not return a standard button code for custom buttons, so the clicked button itself
    // is compared.
    return alert.clickedButton() == confirm;
}

} // namespace orvane
