/*
 * Builds one of two forms in a dialog of fixed width, and leaves keeping and judging the key to
 * the sync model. The showing form reads the key from the model and reads it again on each change
 * signal; the entering form hands its text over and waits for a callback, which either closes the
 * dialog or brings a refusal. Both report through one notice slot above the buttons, and whatever
 * changes that slot must end by fitting the height again.
 */
#include "Orvane/Settings/SyncFolderKeySheet.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/Sync/AppWorkspaceSync.h"

#include <QtCore/QPointer>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

// The mode decides which widgets exist: the key label and copy button in one form, the field and
// use button in the other. The members of the form not built stay null, so the methods that can be
// called in either mode test them first.
SyncFolderKeySheet::SyncFolderKeySheet(AppWorkspaceSync &sync, Mode mode, QWidget *parent) : QDialog(parent), m_sync(sync), m_mode(mode)
{
    setObjectName(mode == Mode::show ? QStringLiteral("sync-folder-key-show") : QStringLiteral("sync-folder-key-enter"));
    setWindowTitle(mode == Mode::show ? QStringLiteral("Sync Folder Key") : QStringLiteral("Enter Sync Folder Key"));
    setFixedWidth(520);
    setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(12);
    const auto text = [&](const QString &line, int size, bool bold = false) {
        auto *label = new QLabel(line, this);
        label->setFont(OvTheme::systemFont(size, bold ? QFont::DemiBold : QFont::Normal));
        label->setWordWrap(true);
        layout->addWidget(label);
        return label;
    };
    if (mode == Mode::show) {
        text(QStringLiteral("Sync Folder Key"), 17, true);
        text(QStringLiteral("The sync folder's records are encrypted with this key. On your other computer, choose the same folder in Settings "
                            "› Shared Workspace, then select Enter Key… and paste it."),
             13);
        text(QStringLiteral("Anyone with the key and a copy of the folder can read your shared notes and tasks. Send it only to yourself."), 12);
        m_keyText = new QLabel(grouped(m_sync.folderKeyText().value_or(QString())), this);
        m_keyText->setObjectName(QStringLiteral("sync-folder-key-text"));
        m_keyText->setFont(OvTheme::monoFont());
        m_keyText->setTextFormat(Qt::PlainText);
        m_keyText->setWordWrap(true);
        m_keyText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        layout->addWidget(m_keyText);
        // The key is read off the window's thread: a sheet opened before the read ended shows it when it does.
        connect(&m_sync, &AppWorkspaceSync::folderKeyChanged, this,
                [this] { m_keyText->setText(grouped(m_sync.folderKeyText().value_or(QString()))); });
        m_copy = new OvButton(QStringLiteral("Copy Key"), OvActionRole::secondary, false, this);
        m_copy->setObjectName(QStringLiteral("sync-folder-key-copy"));
        connect(m_copy, &OvButton::clicked, this, &SyncFolderKeySheet::copy);
        layout->addWidget(m_copy, 0, Qt::AlignLeft);
    } else {
        text(QStringLiteral("Enter Sync Folder Key"), 17, true);
        text(QStringLiteral("On the computer that already syncs with this folder, open Settings › Shared Workspace, select Show Key… and "
                            "copy the key. Paste it here."),
             13);
        m_keyField = new QLineEdit(this);
        m_keyField->setObjectName(QStringLiteral("sync-folder-key"));
        m_keyField->setPlaceholderText(QStringLiteral("Sync folder key"));
        m_keyField->setAccessibleName(QStringLiteral("Sync folder key"));
        m_keyField->setFont(OvTheme::monoFont());
        // The handler reads m_use, which is created further down; that works because textEdited
        // comes from the user's edits alone, after construction. An edit also takes away the last
        // refusal, since it spoke of the earlier text.
        connect(m_keyField, &QLineEdit::textEdited, this, [this] {
            m_use->setEnabled(!m_keyField->text().trimmed().isEmpty());
            setMessage(std::nullopt, false);
        });
        connect(m_keyField, &QLineEdit::returnPressed, this, &SyncFolderKeySheet::use);
        layout->addWidget(new OvFieldChrome(m_keyField, this));
    }
    // An empty layout that holds the notice's place between the form and the buttons, so
    // setMessage needs no index.
    m_noticeHost = new QVBoxLayout;
    m_noticeHost->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_noticeHost);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    if (mode == Mode::enter) {
        m_done = new OvButton(QStringLiteral("Cancel"), OvActionRole::secondary, false, this);
        m_use = new OvButton(QStringLiteral("Use Key"), OvActionRole::primary, false, this);
        m_use->setObjectName(QStringLiteral("sync-folder-key-use"));
        m_use->setEnabled(false);
        connect(m_use, &OvButton::clicked, this, &SyncFolderKeySheet::use);
        row->addWidget(m_done);
        row->addWidget(m_use);
    } else {
        m_done = new OvButton(QStringLiteral("Done"), OvActionRole::secondary, false, this);
        row->addWidget(m_done);
    }
    // Cancel and Done share one name, so a lookup finds the closing button in either mode.
    m_done->setObjectName(QStringLiteral("sync-folder-key-done"));
    connect(m_done, &OvButton::clicked, this, &QDialog::reject);
    layout->addLayout(row);
    followAppearance(this);
    fitHeight();
}

// Cuts by position and keeps a short last group: "0123456789" becomes "0123 4567 89". A key of 64
// characters makes 16 groups, so two lines of eight. An empty key gives an empty string, which is
// what the label holds until the key is read.
QString SyncFolderKeySheet::grouped(const QString &key)
{
    QStringList groups;
    for (qsizetype at = 0; at < key.size(); at += 4) groups << key.mid(at, 4);
    QStringList lines;
    for (qsizetype at = 0; at < groups.size(); at += 8) lines << groups.mid(at, 8).join(QLatin1Char(' '));
    return lines.join(QLatin1Char('\n'));
}

QString SyncFolderKeySheet::shownKey() const { return m_keyText ? m_keyText->text() : QString(); }

// Takes the key from the model, not from the label, so the clipboard gets it without the spaces
// and line breaks that grouped puts in. While the model has no key, clipboard and notice stay as
// they are.
void SyncFolderKeySheet::copy()
{
    const std::optional<QString> key = m_sync.folderKeyText();
    if (!key) return;
    QGuiApplication::clipboard()->setText(*key);
    setMessage(QStringLiteral("The key is copied."), false);
}

void SyncFolderKeySheet::use()
{
    // The disabled button and field already stop a second click or Return; m_entering also stops a
    // direct call while a key is being tried. Trimming serves this test only: the model gets the
    // text as typed.
    if (!m_keyField || m_keyField->text().trimmed().isEmpty() || m_entering) return;
    // Kept off the window's thread: the keyring may first ask for its password.
    m_entering = true;
    m_use->setEnabled(false);
    m_keyField->setEnabled(false);
    // The sheet can be cancelled, and so deleted, before the answer comes. The callback then finds
    // a null pointer and does nothing.
    const QPointer<SyncFolderKeySheet> self(this);
    m_sync.enterFolderKey(m_keyField->text(), [self](std::optional<QString> refused) {
        if (!self) return;
        self->m_entering = false;
        self->m_keyField->setEnabled(true);
        if (refused) {
            // No test for blank text is needed: the field was disabled meanwhile, so it still
            // holds the refused key.
            self->m_use->setEnabled(true);
            self->setMessage(*refused, true);
            // The field was disabled while the key was tried, which sent the keyboard on to the buttons.
            self->m_keyField->setFocus(Qt::OtherFocusReason);
            return;
        }
        self->m_keyField->clear();
        self->accept();
    });
}

// Replaces the notice, or with no message just removes it. The old one is deleted at once so that
// fitHeight does not count it.
void SyncFolderKeySheet::setMessage(std::optional<QString> message, bool fault)
{
    delete m_notice;
    m_notice = nullptr;
    if (message) {
        m_notice = new OvNotice(*message, fault, !fault, std::nullopt, {}, this);
        m_notice->setObjectName(QStringLiteral("sync-folder-key-notice"));
        m_noticeHost->addWidget(m_notice);
        // Shown now, not at the next turn of the event loop, so that the height below counts it.
        m_notice->show();
    }
    fitHeight();
}

void SyncFolderKeySheet::fitHeight()
{
    // Its texts wrap at the sheet's width: the sheet is as tall as they are there, so a notice shows whole.
    layout()->activate();
    const int height = layout()->totalHeightForWidth(width());
    // The minimum is set before the resize: after a notice goes, the old, larger minimum would
    // keep the sheet from shrinking.
    setMinimumHeight(height);
    resize(width(), height);
}

} // namespace orvane
