#include "longform/InputEventDelivery.h"

namespace quillvane {

bool InputEventDelivery::deliver(LongFormAudioEvent event)
{
    if (!m_producer)
        return false;
    switch (m_producer->yield(std::move(event))) {
    case LongFormAudioProducer::YieldResult::enqueued:
        return true;
    case LongFormAudioProducer::YieldResult::dropped:
        finish(m_fellBehind);
        return false;
    case LongFormAudioProducer::YieldResult::terminated:
        m_producer.reset();
        return false;
    }
    return false;
}

void InputEventDelivery::finish(const std::optional<LongFormInputError>& error)
{
    if (!m_producer)
        return;
    if (error)
        m_producer->finish(*error);
    else
        m_producer->finish();
    m_producer.reset();
}

} // namespace quillvane
