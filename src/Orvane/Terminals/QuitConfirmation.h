#pragma once
#include <QtCore/QString>

namespace orvane {

// "This stops the running terminal …" / "This stops 3 running terminals …", with the resume promise
// when asked for.
QString quitConfirmationText(int count, bool mentionsResume);

// Asks, in an application-modal alert, whether `count` running terminals may be stopped. True without
// asking when none runs, or when the user chose `confirmTitle`; false on "Cancel" or Escape.
bool confirmQuitWithRunningTerminals(int count, const QString &message, const QString &confirmTitle, bool mentionsResume);

} // namespace orvane
