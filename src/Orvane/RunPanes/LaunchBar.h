#pragma once
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvMenuOption.h"
#include "OrvaneHarnessCore/Projects/AppDestination.h"
#include "OrvaneHarnessCore/Projects/AppScheme.h"
#include "OrvaneHarnessCore/Projects/AppTarget.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace orvane {

class LaunchSelectorLabel;
class OrvaneAppModel;
class OvKeycap;
class OvMenuSelector;
class OvNotice;
class OvSymbolView;
class OvWorkingMark;
class RunOptions;

// A button whose label is a row of widgets (symbols, texts, a keycap, a progress mark), drawn in the
// button's own foreground colour.
class LaunchBarButton final : public OvButton {
    Q_OBJECT
public:
    LaunchBarButton(OvActionRole role, bool compact, int spacing, QWidget *parent = nullptr);

    // Adds a part of the label; the button keeps the pointer.
    void addPart(QWidget *part);
    // A text part in the button's font.
    QLabel *addText(const QString &text);
    OvSymbolView *addSymbol(const QString &symbol, int pixelSize);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyle();

    QHBoxLayout *m_row;
    QList<QWidget *> m_parts;
};

// The strip where the user chooses what to run and where, and starts Build and Run: the target and
// device selectors, the button, the configuration and scheme with the run options, the readiness line
// and the notices of a failed project reading or destination discovery.
class LaunchBar final : public QWidget {
    Q_OBJECT
public:
    explicit LaunchBar(OrvaneAppModel &model, QWidget *parent = nullptr);
    ~LaunchBar() override;

    using Choose = std::function<void(const std::optional<QString> &)>;

    // No unavailable reason, and a physical device whose platform is exactly "iOS" or "macOS".
    static bool isLaunchable(const AppDestination &destination);
    // "Choose target", then every target in order, non-applications marked " — cannot launch".
    static QList<OvMenuOption> targetMenu(const QList<AppTarget> &targets, const std::optional<QString> &selectedTargetID,
                                          const Choose &choose);
    // "Choose device", the launchable destinations, the others marked " — unavailable" (a separator
    // between the groups only when both exist), a separator and "Refresh Devices".
    static QList<OvMenuOption> deviceMenu(const QList<AppDestination> &destinations, const std::optional<QString> &selectedDestinationID,
                                          bool canRefresh, const Choose &choose, const std::function<void()> &refresh);
    static bool canRefreshDevices(bool hasScheme, bool loadingDevices, bool refreshingDevices);

    static QString targetValue(const std::optional<AppTarget> &target);
    static QString targetFaceValue(const std::optional<AppTarget> &target);
    static QString deviceValue(const std::optional<AppDestination> &destination);
    static QString deviceFaceValue(const std::optional<AppDestination> &destination);
    static QString deviceSymbol(const std::optional<AppDestination> &destination);
    static QString configurationText(const QString &configuration);
    static QString schemeText(const std::optional<AppScheme> &scheme);
    // The readiness message, else "Refreshing devices" while refreshing, else nothing.
    static std::optional<QString> readinessLine(const std::optional<QString> &readiness, bool refreshingDevices);
    static QString buildRunTitle(bool startingRun);
    static QString buildRunToolTip(const std::optional<QString> &readiness);
    static QString buildRunShortcut();

    OvMenuSelector *targetSelector() const { return m_targetSelector; }
    OvMenuSelector *deviceSelector() const { return m_deviceSelector; }
    LaunchSelectorLabel *targetFace() const { return m_targetFace; }
    LaunchSelectorLabel *deviceFace() const { return m_deviceFace; }
    LaunchBarButton *buildRunButton() const { return m_buildRun; }
    QLabel *buildRunTitleLabel() const { return m_buildRunTitle; }
    OvWorkingMark *buildRunProgress() const { return m_buildRunProgress; }
    OvKeycap *buildRunKeycap() const { return m_keycap; }
    LaunchBarButton *runOptionsButton() const { return m_optionsButton; }
    QLabel *configurationLabel() const { return m_configuration; }
    QLabel *schemeLabel() const { return m_scheme; }
    QLabel *readinessLabel() const { return m_readiness; }
    OvNotice *discoveryNotice() const { return m_discoveryNotice; }
    OvNotice *destinationNotice() const { return m_destinationNotice; }

    // The run options popover: open while `options` is true.
    bool optionsOpen() const { return m_options; }
    void setOptionsOpen(bool open);
    QWidget *optionsPopover() const { return m_popover; }
    RunOptions *runOptions() const;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refreshTarget();
    void refreshDevice();
    void refreshReadiness();
    void refreshOptionsRow();
    void refreshNotices();
    void restyle();
    void placePopover();

    OrvaneAppModel &m_model;
    OvMenuSelector *m_targetSelector;
    OvMenuSelector *m_deviceSelector;
    LaunchSelectorLabel *m_targetFace;
    LaunchSelectorLabel *m_deviceFace;
    OvSymbolView *m_arrow;
    LaunchBarButton *m_buildRun;
    OvWorkingMark *m_buildRunProgress;
    OvSymbolView *m_buildRunSymbol;
    QLabel *m_buildRunTitle;
    OvKeycap *m_keycap;
    QLabel *m_configuration;
    QLabel *m_dot;
    QLabel *m_scheme;
    LaunchBarButton *m_optionsButton;
    QLabel *m_readiness;
    QWidget *m_noticeBox;
    QPointer<OvNotice> m_discoveryNotice;
    QPointer<OvNotice> m_destinationNotice;
    bool m_options = false;
    QPointer<QWidget> m_popover;
    QPointer<RunOptions> m_runOptions;
};

} // namespace orvane
