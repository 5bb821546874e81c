#include "diagnostics/UsageTelemetry.h"

#include "core/Bundle.h"
#include "diagnostics/CanonicalUuid.h"

namespace quillvane {

namespace {

using namespace std::chrono_literals;

// Sending never waits long: the answer is ignored anyway.
constexpr NetworkLimits kUsageLimits{3s, 5s, 16 * 1024};

} // namespace

UsageTelemetry::UsageTelemetry(const Bundle& bundle, IdentityProvider identityProvider, NetworkEndpoint endpoint,
                               QObject* parent, Clock clock)
    : QObject(parent)
    , m_bundle(bundle)
    , m_identityProvider(std::move(identityProvider))
    , m_endpoint(std::move(endpoint))
    , m_clock(std::move(clock))
{
}

UsageTelemetry::~UsageTelemetry()
{
    tearDown();
}

std::optional<QString> UsageTelemetry::applicationIdentifier() const
{
    const auto text = m_bundle.string(QStringLiteral("QuillvaneTelemetryDeckAppID"));
    if (!text || !parseCanonicalUuid(*text))
        return std::nullopt;
    return text;
}

bool UsageTelemetry::isReady() const
{
    return m_bundle.isSwitchOn(QStringLiteral("QuillvaneUsageReportingReady")) && applicationIdentifier()
        && m_identityProvider
        && m_bundle.string(QStringLiteral("QuillvaneTelemetryDeckNamespace")) == QStringLiteral("app.quillvane");
}

void UsageTelemetry::applyConsent(bool consent)
{
    const bool sending = consent && isReady();
    if (sending != m_consent)
        ++m_consentGeneration;
    m_consent = sending;
    if (!sending) {
        tearDown();
        return;
    }
    if (!m_session)
        m_session = std::make_unique<NetworkSession>(m_endpoint, kUsageLimits);
}

void UsageTelemetry::tearDown()
{
    // Emptied first: the aborted transfers report back while the session goes.
    m_pending.clear();
    m_session.reset();
}

std::shared_ptr<UsageTelemetry::Attempt> UsageTelemetry::beginAttempt(VoiceTaskUsageEvent::Mode mode)
{
    if (!send(VoiceTaskUsageEvent::started(mode)))
        return nullptr;
    return std::shared_ptr<Attempt>(new Attempt(mode, m_consentGeneration));
}

void UsageTelemetry::endAttempt(const std::shared_ptr<Attempt>& attempt, VoiceTaskUsageEvent::Outcome outcome)
{
    if (!attempt || attempt->m_hasEnded)
        return;
    attempt->m_hasEnded = true;
    if (attempt->m_generation == m_consentGeneration)
        send(VoiceTaskUsageEvent::ended(attempt->m_mode, outcome));
}

bool UsageTelemetry::send(const VoiceTaskUsageEvent& event)
{
    // Consent first: without it the identity provider is never asked, so no identity
    // is ever made for a user who did not opt in.
    if (!m_consent || !isReady() || !m_session || m_pending.size() >= maximumRequestsInFlight)
        return false;
    const auto appID = applicationIdentifier();
    const std::optional<QUuid> identity = m_identityProvider();
    if (!appID || !identity || identity->isNull())
        return false;

    TelemetryDeckUsagePayload payload;
    payload.appID = *appID;
    payload.clientUser = *identity;
    payload.sentAt = m_clock();
    payload.isTestMode = m_bundle.string(QStringLiteral("QuillvaneBuildKind")) != QStringLiteral("PRODUCTION");
    payload.event = event;

    HttpRequest request;
    request.path = ingestionPath;
    request.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"User-Agent", "QuillvaneUsage"}};
    request.body = payload.body();

    const quint64 number = m_sequence++;
    NetworkTransfer* transfer = m_session->send(request);
    m_pending.insert(number, transfer);
    // The answer, its status and any error are of no interest: only the slot is freed.
    connect(transfer, &NetworkTransfer::finished, this, [this, number] { m_pending.remove(number); });
    return true;
}

} // namespace quillvane
