#pragma once
// A machine signed in as the application signs in against a local run's services: the application's own
// account model on the device of the data folder ORVANE_DATA_ROOT names, its secret store and its
// defaults, through the stand-in's approval. Prints "ok <device id>" once signed in, or "error <why>".
#include <QtCore/QString>

namespace two_instances {

int signInAsTheApplication(const QString &services);

} // namespace two_instances
