#pragma once
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvMenuOption.h"

#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <optional>

namespace orvane {

class ArtifactSymbolButton;
class OrvaneAppModel;
class OvWorkingMark;

// The Copy Log Path button: its symbol gives way to a small progress mark while the run's action runs;
// the prominent form also shows its title.
class ArtifactCopyButton final : public OvButton {
    Q_OBJECT
public:
    ArtifactCopyButton(bool prominent, QWidget *parent = nullptr);

    bool busy() const { return m_busy; }
    void setBusy(bool busy);
    // The title drawn beside the symbol; empty in the small form.
    const QString &title() const { return m_title; }
    OvWorkingMark *workingMark() const { return m_mark; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    int leadSide() const;
    QRectF leadRect() const;

    QString m_title;
    bool m_busy = false;
    OvWorkingMark *m_mark;
};

// The log actions of one run: Copy Log Path and, in the prominent form, the menu with Copy Run Context
// and Reveal Log in File Manager. Each control starts one artifact action of the model; the busy mark and the
// outcome come back through the model.
class RunArtifactActions final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto genericCopyHelp = "Copy the full log path for this run, without exporting or opening the console";

    RunArtifactActions(OrvaneAppModel &model, QString sessionID, bool prominent, QString identifierPrefix, QWidget *parent = nullptr);

    const QString &sessionID() const { return m_sessionID; }
    // Another run for the same controls (the drawer's run line keeps one instance).
    void setSessionID(const QString &sessionID);
    bool prominent() const { return m_prominent; }
    bool busy() const;

    ArtifactCopyButton *copyButton() const { return m_copy; }
    // The menu of further actions; none in the small form.
    ArtifactSymbolButton *menuButton() const { return m_menu; }
    QList<OvMenuOption> menuOptions() const;

    // "copy-log-path" when prominent, else the prefix, "-" and the run.
    static QString copyIdentifier(bool prominent, const QString &identifierPrefix, const QString &sessionID);
    // The log's path when its location is known, else the generic help.
    static QString copyHelp(const std::optional<QUrl> &location);

private:
    void refresh();

    OrvaneAppModel &m_model;
    QString m_sessionID;
    const bool m_prominent;
    const QString m_identifierPrefix;
    ArtifactCopyButton *m_copy = nullptr;
    ArtifactSymbolButton *m_menu = nullptr;
};

} // namespace orvane
