#include "OrvanePresentation/Account/PromoModel.h"

namespace orvane {

PromoModel::PromoModel(TavrinClient client, platform::UserDefaults defaults, QString cacheKey, bool hidesThisProject, QObject *parent)
    : platform::AsyncModel(parent), m_client(std::move(client)), m_defaults(std::move(defaults)), m_cacheKey(std::move(cacheKey)),
      m_hidesThisProject(hidesThisProject)
{
}

PromoModel::~PromoModel() = default;

} // namespace orvane
