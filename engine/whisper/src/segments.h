#pragma once

#include <vector>

#include "context.h"
#include "vocabulary.h"

namespace qvw {

// Cuts the tokens decoded for the window starting at frame `seek` into timed
// segments, appended to `out` (segments without text are dropped), and
// returns how many frames the window consumed: up to its last closing
// timestamp when the text stops inside the window, otherwise all of
// `windowFrames`, which ends at the end of the audio or 30 s after `seek`;
// no time is reported past it. One frame is one centisecond.
int cutSegments(const Vocabulary &vocab, const std::vector<Token> &tokens, int seek, int windowFrames,
                std::vector<Segment> &out);

} // namespace qvw
