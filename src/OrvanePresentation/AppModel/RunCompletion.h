#pragma once
// A promise finished once a run has finished: how the run controls and quitting wait for a run without
// blocking, and stop waiting early (cancellation, deadline) by finishing the same promise.
#include "OrvaneHarnessCore/Projects/AppRunSession.h"

#include <QCoro/QCoroTask>
#include <QtCore/QPromise>

#include <memory>

namespace orvane {

// Finishes `done` unless something finished it already.
void finishOnce(QPromise<void> &done);

// Finishes `done` when `run` has finished.
QCoro::Task<> finishWhenRunEnds(std::shared_ptr<AppRunSession> run, std::shared_ptr<QPromise<void>> done);

} // namespace orvane
