#include "platform/linux/audio/PulseAudioInputs.h"

#include "platform/linux/audio/PulseAudioConnection.h"
#include "platform/linux/audio/PulseAudioSources.h"

#include <QCoreApplication>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <pulse/context.h>

namespace quillvane {

namespace {

using namespace std::chrono_literals;

std::optional<QList<MicrophoneInput>> inputsOf(const std::optional<PulseAudioSourceList>& list)
{
    if (!list)
        return std::nullopt;
    QList<MicrophoneInput> inputs;
    for (const PulseAudioSource& source : list->microphones())
        inputs.append({QString::fromUtf8(source.name), source.description});
    return inputs;
}

} // namespace

PulseAudioInputs::PulseAudioInputs(std::shared_ptr<PulseAudioConnection> connection, QObject* parent)
    : MicrophoneInputs(parent)
    , m_connection(std::move(connection))
{
    const PulseAudioConnection::Lock lock(*m_connection);
    m_connection->setChangeListener([this] { serverChanged(); });
}

PulseAudioInputs::~PulseAudioInputs()
{
    // Under the lock no callback runs: none reaches this object afterwards.
    const PulseAudioConnection::Lock lock(*m_connection);
    m_connection->setChangeListener({});
}

void PulseAudioInputs::refresh()
{
    // Connecting waits on the server: off the main thread. A connection made calls
    // serverChanged; one already there is asked here.
    (void)QtConcurrent::run([connection = m_connection, self = QPointer(this)] {
        if (!connection->connect(2s))
            return;
        const PulseAudioConnection::Lock lock(*connection);
        PulseAudioSources::request(*connection, [self](std::optional<PulseAudioSourceList> list) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [self, inputs = inputsOf(list)] {
                if (self)
                    self->apply(inputs);
            });
        });
    });
}

void PulseAudioInputs::serverChanged()
{
    const QPointer<PulseAudioInputs> self(this);
    const auto deliver = [self](std::optional<QList<MicrophoneInput>> inputs) {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, inputs] {
            if (self)
                self->apply(inputs);
        });
    };
    pa_context* context = m_connection->context();
    if (!context || pa_context_get_state(context) != PA_CONTEXT_READY) {
        deliver(std::nullopt);
        return;
    }
    PulseAudioSources::request(*m_connection,
                               [deliver](std::optional<PulseAudioSourceList> list) { deliver(inputsOf(list)); });
}

void PulseAudioInputs::apply(std::optional<QList<MicrophoneInput>> inputs)
{
    if (inputs == m_inputs)
        return;
    m_inputs = std::move(inputs);
    emit inputsChanged();
}

} // namespace quillvane
