#include "Orvane/Remote/HostDirectoryBrowser.h"

#include "Orvane/Components/OvButton.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

HostDirectoryBrowser::HostDirectoryBrowser(RemoteDirectoryPurpose purpose, OrvaneAppModel &, std::function<void(const QString &)> onChoose,
                                           std::function<void()> onCancel, QWidget *parent)
    : QDialog(parent), m_purpose(purpose)
{
    setObjectName(QStringLiteral("host-folder-browser"));
    setWindowTitle(QStringLiteral("Choose a Folder"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    layout->addWidget(new QLabel(QStringLiteral("Folder on the other computer"), this));
    m_path = new QLineEdit(this);
    m_path->setObjectName(QStringLiteral("host-folder-path"));
    layout->addWidget(m_path);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::quiet, false, this);
    m_cancel->setObjectName(QStringLiteral("host-folder-cancel"));
    m_choose = new OvButton(QStringLiteral("Choose"), OvActionRole::primary, false, this);
    m_choose->setObjectName(QStringLiteral("host-folder-choose"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_choose);
    layout->addLayout(buttons);
    // Each way out says once how it ended; closing the sheet otherwise counts as cancelling.
    auto decided = std::make_shared<bool>(false);
    connect(m_choose, &QAbstractButton::clicked, this, [this, onChoose, decided] {
        const QString path = m_path->text().trimmed();
        if (path.isEmpty()) return;
        *decided = true;
        if (onChoose) onChoose(path);
        accept();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [onCancel, decided] {
        if (*decided) return;
        *decided = true;
        if (onCancel) onCancel();
    });
}

} // namespace orvane
