#include "dictation/MicrophoneChoice.h"

#include "core/UserDefaults.h"

#include <algorithm>

namespace quillvane {

MicrophoneChoice::MicrophoneChoice(MicrophoneInputs& inputs, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_inputs(inputs)
    , m_defaults(defaults)
{
    connect(&m_inputs, &MicrophoneInputs::inputsChanged, this, &MicrophoneChoice::changed);
    connect(&m_defaults, &UserDefaults::valueChanged, this, [this](const QString& changedKey) {
        if (changedKey == QLatin1String(key))
            emit changed();
    });
}

QString MicrophoneChoice::chosenId() const
{
    return m_defaults.stringValue(QString::fromLatin1(key)).value_or(QString());
}

void MicrophoneChoice::choose(const QString& id)
{
    const std::optional<QList<MicrophoneInput>> inputs = m_inputs.inputs();
    const bool isDefault = id.isEmpty() || (inputs && !inputs->isEmpty() && inputs->front().id == id);
    if (isDefault)
        m_defaults.remove(QString::fromLatin1(key));
    else
        m_defaults.setString(QString::fromLatin1(key), id);
}

bool MicrophoneChoice::isChosenMissing() const
{
    const QString chosen = chosenId();
    const std::optional<QList<MicrophoneInput>> inputs = m_inputs.inputs();
    if (chosen.isEmpty() || !inputs)
        return false;
    return std::none_of(inputs->begin(), inputs->end(), [&](const MicrophoneInput& input) { return input.id == chosen; });
}

bool MicrophoneChoice::hasNoInput() const
{
    const std::optional<QList<MicrophoneInput>> inputs = m_inputs.inputs();
    return inputs && inputs->isEmpty();
}

} // namespace quillvane
