#pragma once
#include "OrvanePresentation/Remote/RemoteDirectoryPurpose.h"

#include <QtWidgets/QDialog>

#include <functional>

class QLineEdit;

namespace orvane {

class OrvaneAppModel;
class OvButton;

// The sheet that asks for a folder on the machine this window controls. Browsing the host's folders is
// not part of this build: the sheet takes a typed path.
class HostDirectoryBrowser final : public QDialog {
    Q_OBJECT
public:
    HostDirectoryBrowser(RemoteDirectoryPurpose purpose, OrvaneAppModel &model, std::function<void(const QString &)> onChoose,
                         std::function<void()> onCancel, QWidget *parent = nullptr);

    RemoteDirectoryPurpose purpose() const { return m_purpose; }
    QLineEdit *pathField() const { return m_path; }
    OvButton *chooseButton() const { return m_choose; }
    OvButton *cancelButton() const { return m_cancel; }

private:
    RemoteDirectoryPurpose m_purpose;
    QLineEdit *m_path;
    OvButton *m_choose;
    OvButton *m_cancel;
};

} // namespace orvane
