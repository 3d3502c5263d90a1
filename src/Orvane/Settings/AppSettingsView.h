#pragma once
#include <QtWidgets/QWidget>

namespace orvane {

class AppSentry;
class AppTerminals;
class OrvaneAppModel;
class OvButton;
class WorkspaceNavigation;

// The settings shown over the window. The settings themselves are not part of this build: the page
// names the category it was opened on and closes with "Done"; opened on the coding agents it shows the
// selected project's Claude setup.
class AppSettingsView final : public QWidget {
    Q_OBJECT
public:
    AppSettingsView(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppSentry *hostSentry, QWidget *parent = nullptr,
                    AppTerminals *terminals = nullptr);

    OvButton *doneButton() const { return m_done; }
    QWidget *claudeSection() const { return m_claude; }

private:
    OvButton *m_done;
    QWidget *m_claude = nullptr;
};

} // namespace orvane
