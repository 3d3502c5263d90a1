#pragma once
#include "Platform/Bundle.h"

#include <QtCore/QObject>

#include <functional>
#include <memory>

namespace orvane {

// What the application needs of a software-update framework. Used on the main thread; its change
// signals may come from any thread.
class UpdateFramework : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Throws an exception whose description says why the updater cannot start.
    virtual void start() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool automatic) = 0;
    // A check the user asked for, with the framework's own dialogs.
    virtual void checkForUpdates() = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged(bool automatic);
};

// Makes the updater for the application's bundle.
using UpdateFrameworkFactory = std::function<std::unique_ptr<UpdateFramework>(const platform::Bundle &bundle)>;

} // namespace orvane
