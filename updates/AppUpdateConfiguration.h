#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace quillvane {

class Bundle;

// Whether and from where this build updates itself, from Info.json. A packager turns
// self-update off with "QuillvaneUpdatesEnabled": "NO".
struct AppUpdateConfiguration {
    static inline const QString enabledKey = QStringLiteral("QuillvaneUpdatesEnabled");
    static inline const QString feedKey = QStringLiteral("QuillvaneUpdateFeedURL");
    static inline const QString publicKeyKey = QStringLiteral("QuillvaneUpdatePublicKey");

    bool isEnabled = false;
    // https with a host and no credentials.
    std::optional<QUrl> feedURL;
    // The trimmed Base64 text of an Ed25519 key of exactly 32 bytes.
    std::optional<QString> publicKey;

    bool isConfigured() const { return isEnabled && feedURL && publicKey; }
    QByteArray publicKeyBytes() const;

    static AppUpdateConfiguration fromBundle(const Bundle& bundle);
};

} // namespace quillvane
