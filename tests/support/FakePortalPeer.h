#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusVirtualObject;

namespace quillvane::testing {

// What the tests' desktop portals (programs that own org.freedesktop.portal.Desktop on
// the session bus, driven through stdin) share: the request plumbing of the portal's
// calls and the command loop.

// A method's options argument, still to be read or already a map.
QVariantMap portalOptions(const QVariant& argument);
// The request object a portal call answers on: the caller's unique name and its token.
QString portalRequestPath(const QDBusMessage& call, const QVariantMap& options);
// The Response signal of a request.
void sendPortalResponse(QDBusConnection& bus, const QString& requestPath, uint response, const QVariantMap& results);
// Replies with the request path and answers on it at once, as a portal without a dialog.
void answerPortalCall(QDBusConnection& bus, const QDBusMessage& call, const QVariantMap& options, uint response,
                      const QVariantMap& results);
// Answers org.freedesktop.DBus.Properties.Get of version for an offered interface.
void replyPortalVersion(QDBusConnection& bus, const QDBusMessage& call, uint version = 1);
// A line on stdout for the test, at once.
void reportToTest(const QString& line);

// Owns the portal's name with portal serving its object, reports "ready", and passes
// every stdin line to command until stdin closes or the test says "leave". The exit code.
int servePortal(QDBusConnection& bus, QDBusVirtualObject& portal, const std::function<void(const QByteArray&)>& command);

} // namespace quillvane::testing
