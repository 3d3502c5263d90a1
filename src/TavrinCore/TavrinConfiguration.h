#pragma once
#include <QtCore/QString>
#include <QtCore/QUrl>

namespace tavrin {

// Where the maker's account service is and under which project this application is known to it.
struct TavrinConfiguration {
    QString projectID;
    QUrl baseURL;
    QString authCallbackScheme;

    static const QUrl &productionBaseURL();
    static const QUrl &stagingBaseURL();

    // baseURL + "/" + projectID + "/v1": the root every endpoint path is appended to.
    QUrl apiBaseURL() const;

    bool operator==(const TavrinConfiguration &) const = default;
};

} // namespace tavrin
