#pragma once

#include "diagnostics/network/NetworkSession.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <chrono>

namespace quillvane {

// What every request of the network basis carries: no cookies loaded or saved, no
// cache, no reused credentials, no redirect followed by Qt itself, the idle limit, and
// TLS 1.2 or later towards the endpoint's authorities.
QNetworkRequest ephemeralRequest(const QUrl& url, const NetworkEndpoint& endpoint, std::chrono::milliseconds idleTimeout);

// The typed failure of a reply that ended with an error or a status outside 2xx.
NetworkFailure failureOf(QNetworkReply::NetworkError error, int status);

} // namespace quillvane
