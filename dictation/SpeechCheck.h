#pragma once

#include <span>

namespace quillvane {

// Whether 16 kHz samples hold speech rather than silence, steady noise or a click:
// enough 20 ms frames stand well above the recording's own noise floor and above an
// absolute floor. The engine finds words in anything it is given, so nothing without
// speech reaches it.
bool containsSpeech(std::span<const float> samples);

} // namespace quillvane
