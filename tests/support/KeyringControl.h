#pragma once

#include <QString>

namespace quillvane::test {

// Locks and unlocks the session keyring's login collection over D-Bus, as the desktop
// does: locking through the Secret Service's Lock call, unlocking with the password
// (GNOME Keyring's own call for that, which shows no prompt). The password is the one
// tools/with-test-services.sh gave the keyring. Each returns why it failed, or nothing.
QString lockLoginCollection();
QString unlockLoginCollection();
// Whether the login collection is locked now; false when that cannot be read.
bool isLoginCollectionLocked();

} // namespace quillvane::test
