#pragma once
#include "OrvaneHarnessCore/ProjectDetails/TargetDetails.h"

#include <QtCore/QMap>
#include <QtWidgets/QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace orvane {

class OvButton;

// The pop-up form for a target's version and build, optionally with the targets that share them. It
// never calls the model: Save hands the changed settings and the together flag to `save` and closes.
class VersionEditor final : public QWidget {
    Q_OBJECT
public:
    using Save = std::function<void(const QMap<QString, QString> &values, bool together)>;
    static constexpr int editorWidth = 300;

    VersionEditor(TargetDetails target, QList<TargetDetails> peers, Save save, QWidget *parent = nullptr);

    const TargetDetails &target() const { return m_target; }
    QMap<QString, QString> changes() const;
    bool isValid() const;
    // Save: nothing while invalid or unchanged.
    void commit();

    QLineEdit *versionField() const { return m_version; }
    QLineEdit *buildField() const { return m_build; }
    QCheckBox *peersBox() const { return m_together; }
    // The box's sentence, wrapped to the editor's width.
    QLabel *peersText() const { return m_togetherText; }
    QLabel *faultLabel() const { return m_fault; }
    OvButton *saveButton() const { return m_saveButton; }
    OvButton *cancelButton() const { return m_cancelButton; }

    // Shows it as a pop-up above `anchor` (below when there is no room above), the Version field focused.
    void popUpAbove(QWidget *anchor);

Q_SIGNALS:
    void dismissed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void restyle();

    TargetDetails m_target;
    QList<TargetDetails> m_peers;
    Save m_save;
    QLabel *m_title;
    QLabel *m_versionLabel;
    QLabel *m_buildLabel;
    QLineEdit *m_version;
    QLineEdit *m_build;
    QCheckBox *m_together = nullptr;
    QLabel *m_togetherText = nullptr;
    QLabel *m_fault;
    OvButton *m_cancelButton;
    OvButton *m_saveButton;
};

} // namespace orvane
