#pragma once
// The sync folder's key as it moves between computers: "Show Key…" on the computer that has it shows the
// key (as the notes' recovery key is shown) with a button that copies it; "Enter Key…" on another computer
// takes it and hands it to the sync model, which says why a key is refused.
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace orvane {

class AppWorkspaceSync;
class OvButton;
class OvNotice;

class SyncFolderKeySheet final : public QDialog {
    Q_OBJECT
public:
    enum class Mode { show, enter };

    SyncFolderKeySheet(AppWorkspaceSync &sync, Mode mode, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    // The key as shown, in groups of four digits; empty in the entering form.
    QString shownKey() const;
    QLabel *keyText() const { return m_keyText; }
    OvButton *copyButton() const { return m_copy; }
    QLineEdit *keyField() const { return m_keyField; }
    OvButton *useButton() const { return m_use; }
    OvButton *doneButton() const { return m_done; }
    OvNotice *notice() const { return m_notice; }

    // The actions, as the buttons run them. Using the key ends when the sync model has kept or refused it.
    void copy();
    void use();

    // The key's digits in groups of four, eight groups a line.
    static QString grouped(const QString &key);

private:
    void setMessage(std::optional<QString> message, bool fault);
    void fitHeight();

    AppWorkspaceSync &m_sync;
    Mode m_mode;
    QLabel *m_keyText = nullptr;
    OvButton *m_copy = nullptr;
    QLineEdit *m_keyField = nullptr;
    OvButton *m_use = nullptr;
    OvButton *m_done = nullptr;
    QVBoxLayout *m_noticeHost = nullptr;
    OvNotice *m_notice = nullptr;
    // A key handed to the sync model, not yet kept or refused.
    bool m_entering = false;
};

} // namespace orvane
