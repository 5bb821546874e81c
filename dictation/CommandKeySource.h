#pragma once

#include "dictation/PushToTalkKeySource.h"

namespace quillvane {

class UserDefaults;

// The key as the desktop's own bindings press it: a compositor's key binding or a
// desktop's custom shortcut runs `quillvane --push-to-talk press|release|toggle`, and the
// running instance hands the action here. It works once such a binding has been used,
// which the settings remember, so that a later start listens at once.
class CommandKeySource : public PushToTalkKeySource {
    Q_OBJECT

public:
    static constexpr const char* usedKey = "PushToTalkCommandUsed";

    explicit CommandKeySource(UserDefaults& defaults, QObject* parent = nullptr);

    bool hasAccess() const override;
    // There is nothing to ask: a binding is made in the desktop's settings.
    QCoro::Task<bool> requestAccess() override;
    void start() override;
    void stop() override;
    // The binding names the key, not us.
    void setKey(const QByteArray&) override {}

    // press, release or toggle.
    static bool isAction(const QByteArray& action);
    // A binding of the desktop has reached us: from now on the key works this way.
    void markUsed();
    // One action from the command line. A press while down, a release while up and
    // anything while stopped change nothing.
    void receive(const QByteArray& action);

private:
    void edge(bool isDown);

    UserDefaults& m_defaults;
    bool m_isStarted = false;
    bool m_isDown = false;
};

} // namespace quillvane
