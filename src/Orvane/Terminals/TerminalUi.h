#pragma once
#include "OrvanePresentation/Remote/RemoteDirectoryPurpose.h"

#include <QtCore/QString>

#include <functional>

class QLabel;
class QStackedWidget;
class QToolButton;

namespace orvane {

class AppTerminals;
class HostDirectoryBrowser;
class OrvaneAppModel;

// The window drives another machine: its terminal operations go to the host, and folders and paths
// are the host's.
bool controlsHost(const AppTerminals &terminals);

// `path` in single quotes for a POSIX shell, each single quote written as '\''.
QString shellQuoted(const QString &path);

// True when the text holds a C0 or C1 control character or DEL.
bool holdsControlCharacter(const QString &text);

// A label that shows one line of plain text elided in the middle to its width, selectable, with the
// whole text as an escaped tooltip.
QLabel *middleElidedLabel(const QString &text, QWidget *parent);
void setMiddleElidedText(QLabel *label, const QString &text);
QString middleElidedFullText(const QLabel *label);

// The host folder browser shown inside a sheet's `pages`, in place of its form.
HostDirectoryBrowser *embeddedHostBrowser(RemoteDirectoryPurpose purpose, OrvaneAppModel &model, QStackedWidget *pages,
                                          std::function<void(const QString &)> onChoose, std::function<void()> onCancel);

// A borderless tool button showing a design symbol, whose menu opens at once.
void makeMenuButton(QToolButton *button, const QString &symbol, int side);

} // namespace orvane
