#pragma once

#include "diagnostics/DiagnosticsSenders.h"
#include "diagnostics/VoiceTaskUsageEvent.h"
#include "diagnostics/network/NetworkSession.h"

#include <QMap>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace quillvane {

class Bundle;

// Anonymous, opt-in usage events: one when a voice task starts, one when it ends.
// Best effort: an event that cannot go out at once is dropped, never queued or retried.
// The network session exists exactly while consent is on, and every condition for
// sending is checked at the moment of sending, consent first.
class UsageTelemetry : public QObject, public UsageStatisticsSender {
    Q_OBJECT

public:
    using IdentityProvider = std::function<std::optional<QUuid>()>;
    using Clock = std::function<QDateTime()>;

    // One reported voice task; its end is reported at most once.
    class Attempt {
    public:
        VoiceTaskUsageEvent::Mode mode() const { return m_mode; }
        bool hasEnded() const { return m_hasEnded; }

    private:
        friend class UsageTelemetry;
        Attempt(VoiceTaskUsageEvent::Mode mode, quint64 generation) : m_mode(mode), m_generation(generation) {}
        VoiceTaskUsageEvent::Mode m_mode;
        quint64 m_generation;
        bool m_hasEnded = false;
    };

    static inline const QString ingestionPath = QStringLiteral("/v3/app.quillvane/");
    static constexpr int maximumRequestsInFlight = 8;

    // Without an identity provider the sender is never ready.
    UsageTelemetry(const Bundle& bundle, IdentityProvider identityProvider, NetworkEndpoint endpoint,
                   QObject* parent = nullptr, Clock clock = &QDateTime::currentDateTimeUtc);
    ~UsageTelemetry() override;

    bool isReady() const override;
    void applyConsent(bool consent) override;

    // The attempt only when its start event was handed to the network.
    std::shared_ptr<Attempt> beginAttempt(VoiceTaskUsageEvent::Mode mode);
    // Nothing is sent when consent changed since the start: that start belongs to a
    // consent the user has since withdrawn.
    void endAttempt(const std::shared_ptr<Attempt>& attempt, VoiceTaskUsageEvent::Outcome outcome);

    bool hasSession() const { return m_session != nullptr; }
    int requestsInFlight() const { return int(m_pending.size()); }

private:
    std::optional<QString> applicationIdentifier() const;
    bool send(const VoiceTaskUsageEvent& event);
    void tearDown();

    const Bundle& m_bundle;
    IdentityProvider m_identityProvider;
    NetworkEndpoint m_endpoint;
    Clock m_clock;
    quint64 m_consentGeneration = 0;
    bool m_consent = false;
    std::unique_ptr<NetworkSession> m_session;
    QMap<quint64, QPointer<NetworkTransfer>> m_pending;
    quint64 m_sequence = 0;
};

} // namespace quillvane
