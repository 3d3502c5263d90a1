#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <optional>

namespace orvane {

// What an open panel asks the user for.
struct OpenPanelRequest {
    QString title;
    QString prompt; // the confirming button
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool canCreateDirectories = false;
    bool applicationsOnly = false; // application bundles (folders ending in ".app") are the only choice
    QStringList allowedExtensions;  // empty: any
    std::optional<QUrl> directory;  // where the panel starts
    bool operator==(const OpenPanelRequest &) const = default;
};

// What a save panel asks the user for.
struct SavePanelRequest {
    QString title;
    QString prompt;
    QString proposedName;
    std::optional<QUrl> directory;
    QString message;               // shown above the file list
    QStringList allowedExtensions; // empty: any
    bool operator==(const SavePanelRequest &) const = default;
};

// The panels through which the model asks the user for a location. They complete through a callback on
// the GUI thread, with nothing when the user cancels; the application provides the windowed ones.
class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual void open(const OpenPanelRequest &request, std::function<void(std::optional<QUrl>)> completion) = 0;
    virtual void save(const SavePanelRequest &request, std::function<void(std::optional<QUrl>)> completion) = 0;
};

} // namespace orvane
