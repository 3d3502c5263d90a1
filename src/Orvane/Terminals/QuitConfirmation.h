#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace orvane {

// "This stops the running terminal …" / "This stops 3 running terminals …", with the resume promise
// when asked for. `runs`: the names of the runs the quit stops too, named first ("This stops the run
// “Sample • buildbox”, the running terminal …").
QString quitConfirmationText(int count, bool mentionsResume, const QStringList &runs = {});

// Asks, in an application-modal alert, whether `count` running terminals (and `runs`) may be stopped.
// True without asking when no terminal runs, or when the user chose `confirmTitle`; false on "Cancel"
// or Escape.
bool confirmQuitWithRunningTerminals(int count, const QString &message, const QString &confirmTitle, bool mentionsResume,
                                     const QStringList &runs = {});

} // namespace orvane
