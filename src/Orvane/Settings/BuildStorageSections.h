#pragma once
// The "Build Tools" and "Storage" sections: every control calls one operation of the window's model,
// which stores the choice; the sections only show the model's values.
#include <QtWidgets/QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace orvane {

class OrvaneAppModel;
class OvButton;
class OvNotice;

class BuildToolsSection final : public QWidget {
    Q_OBJECT
public:
    explicit BuildToolsSection(OrvaneAppModel &model, QWidget *parent = nullptr);

    OvButton *chooseXcodeButton() const { return m_choose; }
    QLabel *developerFolderLabel() const { return m_folder; }
    QCheckBox *signingSwitch() const { return m_signing; }
    OvNotice *companionNotice() const { return m_notice; }

private:
    void refresh();

    OrvaneAppModel &m_model;
    QVBoxLayout *m_column;
    OvButton *m_choose;
    QLabel *m_folder;
    QCheckBox *m_signing;
    OvNotice *m_notice = nullptr;
};

class StorageSection final : public QWidget {
    Q_OBJECT
public:
    explicit StorageSection(OrvaneAppModel &model, QWidget *parent = nullptr);

    // On exactly when there is no custom location. Turning it on clears the custom location; turning it
    // off asks for a folder and stores nothing by itself.
    QCheckBox *xcodeLocationSwitch() const { return m_sameAsXcode; }
    void setUsesXcodeLocation(bool on);
    QLabel *locationLabel() const { return m_location; }
    OvButton *chooseFolderButton() const { return m_choose; }
    QLabel *dataFolderLabel() const { return m_dataFolder; }
    OvButton *revealButton() const { return m_reveal; }
    OvNotice *migrationNotice() const { return m_notice; }

private:
    void refresh();

    OrvaneAppModel &m_model;
    QVBoxLayout *m_evidence;
    QCheckBox *m_sameAsXcode;
    QLabel *m_location;
    OvButton *m_choose;
    QLabel *m_dataFolder;
    OvButton *m_reveal;
    OvNotice *m_notice = nullptr;
};

} // namespace orvane
