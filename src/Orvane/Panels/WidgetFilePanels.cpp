/*
 * Turns open and save requests into Qt file dialogs and hands the chosen URL, or nothing, to a
 * callback. Both request methods build a dialog on the heap, set it up from the request, connect
 * the callback through finishWith() and then show it with openSized(), which returns at once. From
 * there the dialog lives on its own: its finished signal delivers the answer and schedules its
 * deletion.
 */
#include "Orvane/Panels/WidgetFilePanels.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>

#include <memory>

namespace orvane {

namespace {

// A dialog that accepts only what its request allows: packages by their exact extension.
class PanelDialog final : public QFileDialog {
public:
    PanelDialog(QWidget *parent, QStringList packageExtensions) : QFileDialog(parent), m_packageExtensions(std::move(packageExtensions)) {}

    void accept() override
    {
        // An empty list switches the check off, which is how save() and plain folder or file
        // requests use this class.
        if (!m_packageExtensions.isEmpty()) {
            const QStringList chosen = selectedFiles();
            if (chosen.size() != 1 || !isPackage(chosen.first())) return; // refused: the panel stays open
        }
        QFileDialog::accept();
    }

private:
    // A package must be an existing folder with a name before the extension. With the extension
    // "pkg", "Demo.pkg" passes, while ".pkg" has 4 characters, not more than 3 + 1, and is
    // refused. The comparison is case-sensitive, so "Demo.PKG" is refused too.
    bool isPackage(const QString &path) const
    {
        const QFileInfo info(path);
        if (!info.isDir()) return false;
        for (const QString &extension : m_packageExtensions) {
            if (info.fileName().endsWith(QLatin1Char('.') + extension) && info.fileName().size() > extension.size() + 1) return true;
        }
        return false;
    }

    QStringList m_packageExtensions;
};

// Answers the completion once, when the dialog closes either way, and lets the dialog go.
void finishWith(QFileDialog *dialog, std::function<void(std::optional<QUrl>)> completion)
{
    auto answer = std::make_shared<std::function<void(std::optional<QUrl>)>>(std::move(completion));
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
        std::optional<QUrl> chosen;
        const QList<QUrl> urls = dialog->selectedUrls();
        // Cancelling leaves the optional empty, so the completion hears of a refusal as well as a
        // choice.
        if (result == QDialog::Accepted && !urls.isEmpty()) chosen = urls.first();
        // The dialog is still emitting its signal here, so it is deleted later by the event loop
        // and not at once.
        dialog->deleteLater();
        if (*answer) (*answer)(chosen);
    });
}

} // namespace

void WidgetFilePanels::openSized(QFileDialog *dialog)
{
    dialog->setViewMode(QFileDialog::Detail);
    QSize size = WidgetFilePanels::preferredSize;
    // A window of 1000 by 500 leaves 960 by 460, so the panel opens at 860 by 460. The lower bound
    // is applied last and wins: a window of 500 by 300 still gets a panel of 600 by 400.
    if (QWidget *owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr)
        size = size.boundedTo(owner->size() - QSize(40, 40)).expandedTo(QSize(600, 400));
    dialog->resize(size);
    if (auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = files->header();
        // With the last section no longer stretching, the name column alone takes the width the
        // others leave.
        header->setStretchLastSection(false);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
        for (int column = 1; column < header->count(); ++column) header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
    dialog->open();
}

void WidgetFilePanels::open(const OpenPanelRequest &request, std::function<void(std::optional<QUrl>)> completion)
{
    const bool packages = request.canChooseFiles && !request.allowedExtensions.isEmpty();
    auto *dialog = new PanelDialog(m_parent, packages ? request.allowedExtensions : QStringList());
    // Qt's own dialog is needed for the tree view that openSized() adjusts and for the layout that
    // save() adds its message to.
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setWindowTitle(request.title);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (packages || request.applicationsOnly || request.canChooseDirectories) {
        // Packages are folders on disk, so they need directory mode; PanelDialog::accept() then
        // sorts out the folders that aren't packages.
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, true);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
        QStringList patterns;
        for (const QString &extension : request.allowedExtensions) patterns.push_back(QStringLiteral("*.") + extension);
        if (!patterns.isEmpty()) dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    dialog->setOption(QFileDialog::ReadOnly, !request.canCreateDirectories);
    if (request.directory) dialog->setDirectoryUrl(*request.directory);
    finishWith(dialog, std::move(completion));
    openSized(dialog);
}

void WidgetFilePanels::save(const SavePanelRequest &request, std::function<void(std::optional<QUrl>)> completion)
{
    auto *dialog = new PanelDialog(m_parent, {});
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setWindowTitle(request.title);
    if (!request.prompt.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.prompt);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    QStringList patterns;
    for (const QString &extension : request.allowedExtensions) patterns.push_back(QStringLiteral("*.") + extension);
    if (!patterns.isEmpty()) {
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
        // A name typed without a suffix gets the first allowed extension: "Notes" becomes
        // "Notes.txt" when that is "txt".
        dialog->setDefaultSuffix(request.allowedExtensions.first());
    }
    if (request.directory) dialog->setDirectoryUrl(*request.directory);
    dialog->selectFile(request.proposedName);
    if (!request.message.isEmpty()) {
        // The non-native dialog lays out on a grid; the message goes below its rows.
        auto *label = new QLabel(request.message, dialog);
        label->setObjectName(QStringLiteral("panelMessage"));
        label->setWordWrap(true);
        // Plain text shows any markup in the message literally.
        label->setTextFormat(Qt::PlainText);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
            grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    finishWith(dialog, std::move(completion));
    openSized(dialog);
}

} // namespace orvane
