#pragma once

#include "longform/LongFormAudioEvent.h"
#include "longform/LongFormAudioStream.h"
#include "longform/LongFormInputError.h"

#include <optional>

namespace quillvane {

// The producer end of a recording's event stream as an audio input holds it, from a
// start to the stream's end, under the input's own lock. A consumer that falls so far
// behind that the stream is full ends the stream with the input's own error for it.
class InputEventDelivery {
public:
    explicit InputEventDelivery(LongFormInputError fellBehind) : m_fellBehind(std::move(fellBehind)) {}

    void open(LongFormAudioProducer producer) { m_producer = std::move(producer); }
    bool isOpen() const { return m_producer.has_value(); }

    // Hands the event on; false once the stream has ended, now or before.
    bool deliver(LongFormAudioEvent event);
    // Ends the stream after the events already given, with the error if there is one.
    void finish(const std::optional<LongFormInputError>& error = std::nullopt);

private:
    LongFormInputError m_fellBehind;
    std::optional<LongFormAudioProducer> m_producer;
};

} // namespace quillvane
