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
// no time is reported past it. One frame is one centisecond. Where the
// tokens open with text, the first segment starts at `opening`, the
// likeliest timestamp beside that first token (as whisper.cpp starts it),
// or with the window when there was none (-1).
int cutSegments(const Vocabulary &vocab, const std::vector<Token> &tokens, Token opening, int seek,
                int windowFrames, std::vector<Segment> &out);

} // namespace qvw
