#pragma once
#include "OrvanePresentation/Remote/RemoteLaunchNotice.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <optional>

class QLabel;

namespace orvane {

class ElidedLabel;
class OrvaneAppModel;
class OvButton;
class OvStatusBadge;
class OvWorkingMark;
class WorkspaceNavigation;

// The top band of the workspace: the selected project's name and one line about it, a spinner while it
// loads, the other machine's name during remote control, and the History and Diagnostics buttons.
class WorkspaceHeader final : public QWidget {
    Q_OBJECT
public:
    WorkspaceHeader(OrvaneAppModel &model, WorkspaceNavigation &navigation, std::optional<RemoteLaunchNotice> remoteNotice,
                    QWidget *parent = nullptr);

    void setRemoteNotice(const std::optional<RemoteLaunchNotice> &notice);

    // "N target(s) · Workspace|Xcode project", or the workspace's line without a project.
    static QString tagline(const OrvaneAppModel &model);
    static QString title(const OrvaneAppModel &model);

    QLabel *titleLabel() const;
    ElidedLabel *taglineLabel() const { return m_tagline; }
    OvButton *historyButton() const { return m_history; }
    OvButton *diagnosticsButton() const { return m_diagnostics; }
    OvWorkingMark *spinner() const { return m_spinner; }
    OvStatusBadge *remoteBadge() const { return m_badge; }

private:
    void refresh();

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    std::optional<RemoteLaunchNotice> m_remoteNotice;
    ElidedLabel *m_title;
    ElidedLabel *m_tagline;
    OvWorkingMark *m_spinner;
    OvStatusBadge *m_badge;
    OvButton *m_history;
    OvButton *m_diagnostics;
};

// One notice at a time: the remote-control notice when there is one, else the model's launch notice.
class LaunchNoticeBanner final : public QWidget {
    Q_OBJECT
public:
    LaunchNoticeBanner(OrvaneAppModel &model, std::optional<RemoteLaunchNotice> remote, std::function<void()> onRemote,
                       QWidget *parent = nullptr);

    void setRemote(const std::optional<RemoteLaunchNotice> &remote, std::function<void()> onRemote);
    // The notice shown, if any.
    QWidget *notice() const { return m_notice; }
    // The fault shown when a notice's folder could not be shown, if any.
    QWidget *revealFailure() const { return m_revealFailure; }

private:
    void refresh();

    OrvaneAppModel &m_model;
    std::optional<RemoteLaunchNotice> m_remote;
    std::function<void()> m_onRemote;
    QPointer<QWidget> m_notice;
    QPointer<QWidget> m_revealFailure;
};

} // namespace orvane
