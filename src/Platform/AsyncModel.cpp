#include "Platform/AsyncModel.h"

namespace platform {

AsyncModel::AsyncModel(QObject *parent) : QObject(parent) {}

AsyncModel::~AsyncModel() = default;

QCoro::Task<> AsyncModel::shutdown()
{
    return m_tasks.shutdown();
}

} // namespace platform
