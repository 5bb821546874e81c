// The settings' dictation rows: which microphone recordings use, and which key is the
// push-to-talk key.
#include "core/Localization.h"
#include "dictation/MicrophoneChoice.h"
#include "ui/PushToTalkViewModel.h"
#include "ui/SettingsViewModel.h"

namespace quillvane {

namespace {

// The inputs the row lists, while the audio server has answered.
QList<MicrophoneInput> listedInputs(const PTTController* pushToTalk)
{
    const MicrophoneChoice* choice = pushToTalk ? pushToTalk->microphoneChoice() : nullptr;
    return choice ? choice->inputs().inputs().value_or(QList<MicrophoneInput>()) : QList<MicrophoneInput>();
}

QString markedDefault(const QString& title, bool isDefault)
{
    return isDefault ? localized("settings.choice_default").arg(title) : title;
}

} // namespace

QStringList SettingsViewModel::offeredKeys()
{
    return {QStringLiteral("Control_R"), QStringLiteral("Alt_R"), QStringLiteral("Menu"), QStringLiteral("F8"),
            QStringLiteral("F9"),        QStringLiteral("F10"),   QStringLiteral("F12")};
}

void SettingsViewModel::setPushToTalk(PTTController* pushToTalk)
{
    if (pushToTalk == m_pushToTalk)
        return;
    if (m_pushToTalk)
        disconnect(m_pushToTalk, nullptr, this, nullptr);
    m_pushToTalk = pushToTalk;
    if (m_pushToTalk) {
        for (auto changed : {&PTTController::pushToTalkKeyChanged, &PTTController::isRecordingKeyChanged})
            connect(m_pushToTalk, changed, this, &SettingsViewModel::dictationChanged);
        if (MicrophoneChoice* choice = m_pushToTalk->microphoneChoice()) {
            connect(choice, &MicrophoneChoice::changed, this, &SettingsViewModel::dictationChanged);
            choice->inputs().refresh();
        }
    }
    emit dictationChanged();
}

QStringList SettingsViewModel::microphoneTitles() const
{
    QStringList titles;
    const QList<MicrophoneInput> inputs = listedInputs(m_pushToTalk);
    for (qsizetype index = 0; index < inputs.size(); ++index)
        titles.append(markedDefault(inputs[index].name, index == 0));
    return titles;
}

int SettingsViewModel::microphoneIndex() const
{
    const QList<MicrophoneInput> inputs = listedInputs(m_pushToTalk);
    const QString chosen = m_pushToTalk && m_pushToTalk->microphoneChoice() ? m_pushToTalk->microphoneChoice()->chosenId()
                                                                            : QString();
    for (qsizetype index = 0; index < inputs.size(); ++index)
        if (inputs[index].id == chosen)
            return int(index);
    return 0;
}

QString SettingsViewModel::microphoneTitle() const
{
    const QStringList titles = microphoneTitles();
    return titles.isEmpty() ? localized("settings.microphone_none") : titles.value(microphoneIndex());
}

QString SettingsViewModel::microphoneNote() const
{
    const MicrophoneChoice* choice = m_pushToTalk ? m_pushToTalk->microphoneChoice() : nullptr;
    if (!choice || !choice->inputs().inputs())
        return localized("settings.microphone_unknown");
    if (choice->hasNoInput())
        return localized("settings.microphone_none_note");
    if (choice->isChosenMissing())
        return localized("settings.microphone_missing");
    return localized("settings.microphone_choice_description");
}

bool SettingsViewModel::canChooseMicrophone() const
{
    return !listedInputs(m_pushToTalk).isEmpty();
}

void SettingsViewModel::chooseMicrophone(int index)
{
    const QList<MicrophoneInput> inputs = listedInputs(m_pushToTalk);
    if (index >= 0 && index < inputs.size())
        m_pushToTalk->microphoneChoice()->choose(inputs[index].id);
}

QStringList SettingsViewModel::keyTitles() const
{
    QStringList keys = offeredKeys();
    const QString current = m_pushToTalk ? m_pushToTalk->pushToTalkKey() : keys.front();
    // A key recorded earlier is listed too.
    if (!keys.contains(current))
        keys.append(current);
    QStringList titles;
    for (const QString& key : keys)
        titles.append(markedDefault(keyCapLabel(key), key == QLatin1String(PTTController::defaultKeyName)));
    titles.append(localized("settings.key_record"));
    return titles;
}

int SettingsViewModel::keyIndex() const
{
    const QStringList keys = offeredKeys();
    const QString current = m_pushToTalk ? m_pushToTalk->pushToTalkKey() : keys.front();
    return keys.contains(current) ? int(keys.indexOf(current)) : int(keys.size());
}

QString SettingsViewModel::keyTitle() const
{
    return isRecordingKey() ? localized("settings.key_recording") : keyTitles().value(keyIndex());
}

bool SettingsViewModel::isRecordingKey() const
{
    return m_pushToTalk && m_pushToTalk->isRecordingKey();
}

void SettingsViewModel::chooseKey(int index)
{
    if (!m_pushToTalk || index < 0)
        return;
    const QStringList keys = offeredKeys();
    if (index < keys.size())
        m_pushToTalk->choosePushToTalkKey(keys[index]);
    else if (index == keyTitles().size() - 1)
        m_pushToTalk->recordPushToTalkKey();
}

void SettingsViewModel::cancelKeyRecording()
{
    if (m_pushToTalk)
        m_pushToTalk->cancelKeyRecording();
}

} // namespace quillvane
