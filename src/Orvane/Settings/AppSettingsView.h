#pragma once
#include <QtWidgets/QWidget>

namespace orvane {

class AppSentry;
class OrvaneAppModel;
class OvButton;
class WorkspaceNavigation;

// The settings shown over the window. The settings themselves are not part of this build: the page
// names the category it was opened on and closes with "Done".
class AppSettingsView final : public QWidget {
    Q_OBJECT
public:
    AppSettingsView(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry *hostSentry, QWidget *parent = nullptr);

    OvButton *doneButton() const { return m_done; }

private:
    OvButton *m_done;
};

} // namespace orvane
