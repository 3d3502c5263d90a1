/*
 * Builds a dialog for showing a recovery key, unlocking content and restoring it from an encrypted
 * backup. Button actions change a few members (key, backup, message, revealed and busy flags), and
 * refresh() then derives what is visible and enabled from them, so widgets need no updates of
 * their own elsewhere. Slow work runs as coroutines launched on the content object, which may
 * outlast the dialog. They hold the dialog through a QPointer and test it after each await before
 * touching any member.
 */
#include "ContentRecoverySheet.h"

#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/Content/AppProjectContent.h"
#include "Platform/UserError.h"

#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtGui/QUndoStack>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

ContentRecoverySheet::ContentRecoverySheet(AppProjectContent &content, QUndoStack *undo, QWidget *parent)
    : QDialog(parent), m_content(content), m_undo(undo)
{
    setObjectName(QStringLiteral("content-recovery-sheet"));
    setWindowTitle(QStringLiteral("Backup and Recovery"));
    // With the 24 pixel margins on both sides, the body is 560 - 48 = 512 pixels wide, and the
    // word-wrapped labels grow in height instead.
    setFixedWidth(560);
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    m_body = new QWidget(this);
    auto *layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    outer->addWidget(m_body);
    // Adds a wrapped label to the body and returns it, so that a caller can keep the pointer, as
    // the restore note does to be hidden later.
    const auto text = [&](const QString &line, int size, bool bold = false) {
        auto *label = new QLabel(line, m_body);
        label->setFont(OvTheme::systemFont(size, bold ? QFont::DemiBold : QFont::Normal));
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    text(QStringLiteral("Backup and Recovery"), 17, true);
    text(QStringLiteral("All Notes and Tasks content is encrypted together. The recovery key opens encrypted backups on another computer."), 13);
    text(QStringLiteral("Keep the recovery key in a safe place, separate from the backup. Losing both the keyring key and recovery key "
                        "makes the content unreadable."),
         12);

    m_reveal = new OvButton(QStringLiteral("Show Recovery Key"), OvActionRole::secondary, false, m_body);
    m_reveal->setObjectName(QStringLiteral("content-recovery-reveal"));
    connect(m_reveal, &OvButton::clicked, this, &ContentRecoverySheet::showOrHide);
    layout->addWidget(m_reveal, 0, Qt::AlignLeft);
    m_keyText = new QLabel(m_body);
    m_keyText->setObjectName(QStringLiteral("content-recovery-key-text"));
    m_keyText->setFont(OvTheme::monoFont());
    // Plain text keeps the label from reading any part of the key as markup, and the selection
    // flags let the key be copied by mouse or keyboard.
    m_keyText->setTextFormat(Qt::PlainText);
    m_keyText->setWordWrap(true);
    m_keyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(m_keyText);
    m_keyField = new QLineEdit(m_body);
    m_keyField->setObjectName(QStringLiteral("content-recovery-key"));
    m_keyField->setPlaceholderText(QStringLiteral("Recovery key"));
    m_keyField->setAccessibleName(QStringLiteral("Recovery key"));
    m_keyField->setEchoMode(QLineEdit::Password);
    // textEdited fires for typing but not for setText() or clear(), so refresh() and hideEvent()
    // can change the field without coming back through this handler.
    connect(m_keyField, &QLineEdit::textEdited, this, [this](const QString &typed) {
        m_key = typed;
        refresh();
    });
    m_keyFrame = new OvFieldChrome(m_keyField, m_body);
    layout->addWidget(m_keyFrame);
    m_unlock = new OvButton(QStringLiteral("Unlock"), OvActionRole::secondary, false, m_body);
    m_unlock->setObjectName(QStringLiteral("content-recovery-unlock"));
    connect(m_unlock, &OvButton::clicked, this, &ContentRecoverySheet::unlock);
    layout->addWidget(m_unlock, 0, Qt::AlignLeft);

    m_rule = new QWidget(m_body);
    // A bare widget paints nothing by itself; filling its background with the colour set in
    // refresh() makes it a one pixel line.
    m_rule->setAutoFillBackground(true);
    m_rule->setFixedHeight(1);
    layout->addWidget(m_rule);
    m_previous = new OvButton(QStringLiteral("Use Previous Local Backup"), OvActionRole::secondary, false, m_body);
    m_previous->setObjectName(QStringLiteral("content-recovery-previous"));
    connect(m_previous, &OvButton::clicked, this, &ContentRecoverySheet::usePreviousBackup);
    layout->addWidget(m_previous, 0, Qt::AlignLeft);
    m_choose = new OvButton(QStringLiteral("Choose Encrypted Backup…"), OvActionRole::secondary, false, m_body);
    m_choose->setObjectName(QStringLiteral("content-recovery-choose"));
    connect(m_choose, &OvButton::clicked, this, &ContentRecoverySheet::chooseBackup);
    layout->addWidget(m_choose, 0, Qt::AlignLeft);
    m_restoreNote = text(QStringLiteral("Restore replaces Notes and Tasks for all projects. Orvane retains the previous encrypted file."), 12);
    m_restore = new OvButton(QStringLiteral("Restore All Project Content"), OvActionRole::destructive, false, m_body);
    m_restore->setObjectName(QStringLiteral("content-recovery-restore"));
    connect(m_restore, &OvButton::clicked, this, &ContentRecoverySheet::restore);
    layout->addWidget(m_restore, 0, Qt::AlignLeft);
    m_noticeHost = new QVBoxLayout;
    m_noticeHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_noticeHost);

    auto *row = new QHBoxLayout;
    // Parented to the dialog rather than to m_body, so disabling the body during work leaves the
    // indicator enabled. The range 0 to 0 makes it a busy indicator without a percentage.
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 0);
    m_progress->setMaximumWidth(80);
    m_progress->setTextVisible(false);
    row->addWidget(m_progress);
    row->addStretch(1);
    m_done = new OvButton(QStringLiteral("Done"), OvActionRole::secondary, false, this);
    m_done->setObjectName(QStringLiteral("content-recovery-done"));
    connect(m_done, &OvButton::clicked, this, &ContentRecoverySheet::reject);
    row->addWidget(m_done);
    outer->addLayout(row);

    // Must come after the widgets are built, because refresh() dereferences them without null
    // checks. The callback reapplies the theme colours when the appearance changes.
    followAppearance(this, [this] { refresh(); });
    refresh();
}

ContentRecoverySheet::~ContentRecoverySheet() = default;

void ContentRecoverySheet::reject()
{
    // Nothing closes the sheet while an unlock, read or restore runs.
    if (m_busy) return;
    QDialog::reject();
}

void ContentRecoverySheet::hideEvent(QHideEvent *event)
{
    // Accepting the dialog hides it just as rejecting does, so both ways of closing clear the key
    // member and the entry field here.
    m_key.clear();
    m_keyField->clear();
    QDialog::hideEvent(event);
}

void ContentRecoverySheet::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

// Hiding works at once from local state, while showing asks the content object for the key and
// sets the revealed flag only when it has arrived. A failure leaves the flag as it was and puts
// the error text in the message.
void ContentRecoverySheet::showOrHide()
{
    if (m_revealed) {
        m_key.clear();
        m_revealed = false;
        refresh();
        return;
    }
    QPointer<ContentRecoverySheet> sheet = this;
    AppProjectContent *content = &m_content;
    m_content.launchOwnedTask([sheet, content](platform::Cancellation) -> platform::ModelTask<> {
        try {
            const QString key = co_await content->recoveryKey();
            if (!sheet) co_return;
            sheet->m_key = key;
            sheet->m_revealed = true;
        } catch (const std::exception &error) {
            if (!sheet) co_return;
            sheet->m_message = platform::errorDescription(error);
        }
        sheet->refresh();
    });
}

// The key is copied into the task when it starts. Success is judged by ready() once load() has
// finished, not by a return value; when the content is still not ready, the sheet stays open with
// the text from issue().
void ContentRecoverySheet::unlock()
{
    setBusy(true);
    QPointer<ContentRecoverySheet> sheet = this;
    AppProjectContent *content = &m_content;
    m_content.launchOwnedTask([sheet, content, key = m_key](platform::Cancellation) -> platform::ModelTask<> {
        co_await content->load(key);
        if (!sheet) co_return;
        // Busy ends before the outcome is handled, so a failed attempt leaves the controls usable
        // for another key.
        sheet->setBusy(false);
        if (content->ready()) {
            sheet->accept();
            co_return;
        }
        sheet->m_message = content->issue();
        sheet->refresh();
    });
}

// Loads the previous local copy as the pending backup, then tries to fill in the key for it.
// Restoring remains a separate step, so nothing is replaced yet.
void ContentRecoverySheet::usePreviousBackup()
{
    setBusy(true);
    QPointer<ContentRecoverySheet> sheet = this;
    AppProjectContent *content = &m_content;
    m_content.launchOwnedTask([sheet, content](platform::Cancellation) -> platform::ModelTask<> {
        QByteArray previous;
        try {
            previous = co_await content->previousBackup();
        } catch (const std::exception &) {
            if (!sheet) co_return;
            sheet->m_message = noPreviousText();
            sheet->setBusy(false);
            co_return;
        }
        if (!sheet) co_return;
        sheet->m_backup = previous;
        QString key;
        try {
            key = co_await content->recoveryKey();
        } catch (const std::exception &) {
            // A missing key is no failure here: the backup is kept and the field stays empty,
            // which leaves the restore button disabled until a key is typed.
            key.clear();
        }
        if (!sheet) co_return;
        sheet->m_key = key;
        sheet->m_keyField->setText(key);
        sheet->m_revealed = false;
        sheet->m_message.reset();
        sheet->setBusy(false);
    });
}

void ContentRecoverySheet::chooseBackup()
{
    auto *dialog = new QFileDialog(this, QStringLiteral("Choose Encrypted Backup"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    connect(dialog, &QFileDialog::fileSelected, this, &ContentRecoverySheet::useBackupFile);
    // open() returns at once, and the chosen path arrives later through fileSelected. Cancelling
    // emits no such signal, so the sheet keeps its state.
    dialog->open();
}

// Each failure returns before m_backup is assigned, so a backup picked earlier, and its key,
// survive a bad choice.
void ContentRecoverySheet::useBackupFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_message = file.errorString();
        refresh();
        return;
    }
    // Read no more than the limit and one byte: a larger file is refused without holding it.
    const QByteArray bytes = file.size() > backupLimit ? QByteArray() : file.read(backupLimit + 1);
    // The length read is tested as well as the reported size, since a file may grow or report its
    // size wrongly. The limit is 268435456 bytes, so a read that returns 268435457 proves the file
    // is over it.
    if (file.size() > backupLimit || bytes.size() > backupLimit) {
        m_message = tooLargeText();
        refresh();
        return;
    }
    // read() can return part of the data before an error, so the bytes are not accepted until the
    // error state has been checked.
    if (file.error() != QFileDevice::NoError) {
        m_message = file.errorString();
        refresh();
        return;
    }
    m_backup = bytes;
    // A key entered or shown earlier may not belong to this file, so it has to be typed again.
    m_key.clear();
    m_keyField->clear();
    m_revealed = false;
    m_message.reset();
    refresh();
}

void ContentRecoverySheet::restore()
{
    // Guards the dereference of m_backup below for callers that don't go through the button, which
    // is visible only with a backup.
    if (!m_backup) return;
    setBusy(true);
    QPointer<ContentRecoverySheet> sheet = this;
    AppProjectContent *content = &m_content;
    QPointer<QUndoStack> undo = m_undo;
    m_content.launchOwnedTask([sheet, content, undo, backup = *m_backup, key = m_key](platform::Cancellation) -> platform::ModelTask<> {
        try {
            co_await content->restore(backup, key);
        } catch (const std::exception &error) {
            if (!sheet) co_return;
            sheet->m_message = platform::errorDescription(error);
            sheet->setBusy(false);
            co_return;
        }
        // Comes before the sheet test on purpose: the recorded steps date from the content just
        // replaced, so they must go even when the dialog no longer exists. A failed restore
        // returns earlier and keeps them.
        if (undo) undo->clear();
        if (!sheet) co_return;
        sheet->m_busy = false;
        sheet->accept();
        // Runs after accept(), whose hide event has cleared the key, so the widgets are brought in
        // line with the emptied state.
        sheet->refresh();
    });
}

// Brings all widgets in line with the members, and can be called repeatedly. Code that changes the
// key, backup, message or flags must call it, directly or through setBusy().
void ContentRecoverySheet::refresh()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.canvas());
    palette.setColor(QPalette::WindowText, theme.text());
    setPalette(palette);
    QPalette rule = m_rule->palette();
    rule.setColor(QPalette::Window, theme.border());
    m_rule->setPalette(rule);
    // Three states follow from this. Ready without a backup offers the reveal button; not ready
    // without a backup offers the key field and Unlock; with a backup, ready or not, the key field
    // comes with the restore note and button.
    const bool display = m_content.ready() && !m_backup;
    m_reveal->setVisible(display);
    m_reveal->setText(m_revealed ? QStringLiteral("Hide Recovery Key") : QStringLiteral("Show Recovery Key"));
    m_keyText->setVisible(display && m_revealed);
    // The label is emptied as well as hidden, so it doesn't hold the key while out of sight.
    m_keyText->setText(display && m_revealed ? m_key : QString());
    m_keyFrame->setVisible(!display);
    // setText() moves the cursor to the end and drops the field's undo history, so it is skipped
    // when the text already matches, as it does after each typed character.
    if (!display && m_keyField->text() != m_key) m_keyField->setText(m_key);
    m_unlock->setVisible(!display && !m_backup);
    m_unlock->setEnabled(!m_key.isEmpty());
    m_restoreNote->setVisible(m_backup.has_value());
    m_restore->setVisible(m_backup.has_value());
    m_restore->setEnabled(!m_key.isEmpty());
    // The notice is rebuilt each time, so at most one exists. Deleting the widget also takes it
    // out of its layout, and on the first call the pointer is null, which delete accepts.
    delete m_notice;
    m_notice = nullptr;
    if (m_message) {
        m_notice = new OvNotice(*m_message, true, false, std::nullopt, {}, m_body);
        m_notice->setObjectName(QStringLiteral("content-recovery-message"));
        m_noticeHost->addWidget(m_notice);
    }
    m_body->setEnabled(!m_busy);
    m_done->setEnabled(!m_busy);
    m_progress->setVisible(m_busy);
}

} // namespace orvane
