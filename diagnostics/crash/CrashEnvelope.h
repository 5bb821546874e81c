#pragma once

#include "diagnostics/network/NetworkSession.h"

#include <QDateTime>
#include <QJsonObject>
#include <QUuid>

namespace quillvane::crash {

// The crash service's upload: one envelope holding one event, posted to the project's
// envelope path with the connection string's public key.
HttpRequest crashUploadRequest(const QJsonObject& event, const QUuid& eventId, const QDateTime& sentAt,
                               const QString& project, const QString& publicKey);

} // namespace quillvane::crash
