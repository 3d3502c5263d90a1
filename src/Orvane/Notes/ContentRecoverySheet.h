#pragma once
#include <QtWidgets/QDialog>

#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QUndoStack;
class QVBoxLayout;

namespace orvane {

class AppProjectContent;
class OvButton;
class OvNotice;

// "Backup and Recovery": shows the recovery key, unlocks a vault with it, and restores every project's
// notes and tasks from the previous local copy or a chosen backup, all through the notes model. It reads
// no file but the chosen backup, and keeps the key only while it is open.
class ContentRecoverySheet final : public QDialog {
    Q_OBJECT
public:
    ContentRecoverySheet(AppProjectContent &content, QUndoStack *undo, QWidget *parent = nullptr);
    ~ContentRecoverySheet() override;

    // A chosen file larger than this is no backup of ours.
    static constexpr qint64 backupLimit = qint64(256) * 1024 * 1024;
    static QString tooLargeText() { return QStringLiteral("This file is too large to be an encrypted backup."); }
    static QString noPreviousText() { return QStringLiteral("No previous local backup is available."); }

    // The actions, as the buttons run them.
    void showOrHide();
    void unlock();
    void usePreviousBackup();
    void chooseBackup();
    // The chosen file, read whole unless it is too large.
    void useBackupFile(const QString &path);
    void restore();

    const QString &key() const { return m_key; }
    bool revealed() const { return m_revealed; }
    bool busy() const { return m_busy; }
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<QByteArray> &backup() const { return m_backup; }

    OvButton *revealButton() const { return m_reveal; }
    QLabel *keyText() const { return m_keyText; }
    QLineEdit *keyField() const { return m_keyField; }
    OvButton *unlockButton() const { return m_unlock; }
    OvButton *previousButton() const { return m_previous; }
    OvButton *chooseButton() const { return m_choose; }
    OvButton *restoreButton() const { return m_restore; }
    OvButton *doneButton() const { return m_done; }
    OvNotice *notice() const { return m_notice; }
    QProgressBar *progress() const { return m_progress; }

    void reject() override;

protected:
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void setBusy(bool busy);

    AppProjectContent &m_content;
    QUndoStack *m_undo;
    QString m_key;
    bool m_revealed = false;
    std::optional<QString> m_message;
    bool m_busy = false;
    std::optional<QByteArray> m_backup;

    QWidget *m_body = nullptr;
    QWidget *m_rule = nullptr;
    OvButton *m_reveal = nullptr;
    QLabel *m_keyText = nullptr;
    QWidget *m_keyFrame = nullptr;
    QLineEdit *m_keyField = nullptr;
    OvButton *m_unlock = nullptr;
    OvButton *m_previous = nullptr;
    OvButton *m_choose = nullptr;
    QLabel *m_restoreNote = nullptr;
    OvButton *m_restore = nullptr;
    QVBoxLayout *m_noticeHost = nullptr;
    OvNotice *m_notice = nullptr;
    QProgressBar *m_progress = nullptr;
    OvButton *m_done = nullptr;
};

} // namespace orvane
