#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

namespace orvane {

AppProjectDetails::AppProjectDetails(QObject *parent) : platform::AsyncModel(parent) {}

AppProjectDetails::~AppProjectDetails() = default;

} // namespace orvane
