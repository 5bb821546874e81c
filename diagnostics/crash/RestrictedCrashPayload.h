#pragma once

#include "diagnostics/crash/CrashEvent.h"

#include <QJsonObject>

#include <optional>

namespace quillvane::crash {

class CrashReportConsentGate;

// What may leave the machine of a crash event: it is rebuilt from an allow-list, never
// trimmed from what came in. One unhandled native exception of an allowed type, the
// executable's own frames with mangled names of our namespace and addresses rebased
// to a fixed image address, the release, the environment and the kernel version.
// Never: messages, paths, user or host names, environment, fault address, registers,
// libraries' frames, breadcrumbs or anything else of the incoming event.
namespace RestrictedCrashPayload {

inline constexpr int keptFrames = 40;
inline constexpr quint64 rebasedImageAddress = 0x100000000;

// The rebuilt event, or nothing when the event must be dropped.
std::optional<QJsonObject> restrict(const QJsonObject& event, const CrashRelease& configured,
                                    const QString& executablePath);

// The step every event passes just before it is uploaded: nothing while the gate is
// closed, otherwise the restricted event.
std::optional<QJsonObject> beforeSend(const QJsonObject& event, const CrashReportConsentGate& gate,
                                      const CrashRelease& configured, const QString& executablePath);

// "0x" and 1 to 16 hexadecimal digits of either case.
std::optional<quint64> parseAddress(const QString& text);

// An own-code function name, cut before its argument list; nothing for any other.
std::optional<QString> sanitisedFunctionName(const QString& name);

} // namespace RestrictedCrashPayload

} // namespace quillvane::crash
