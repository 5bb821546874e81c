#include "segments.h"

#include <algorithm>

namespace qvw {
namespace {

constexpr int kFramesPerTimestamp = 2; // one timestamp step is 20 ms

// Times past the end of the audio (a timestamp the model put beyond it) are
// reported as its end.
void add(const Vocabulary &vocab, int64_t t0, int64_t t1, int64_t audioEnd, const Token *begin, const Token *end,
         std::vector<Segment> &out)
{
    t0 = std::min(t0, audioEnd);
    Segment segment{t0, std::clamp(t1, t0, audioEnd), {}};
    for (const Token *t = begin; t != end; ++t)
        if (vocab.isText(*t))
            segment.text += vocab.text[size_t(*t)];
    if (!segment.text.empty())
        out.push_back(std::move(segment));
}

} // namespace

int cutSegments(const Vocabulary &v, const std::vector<Token> &tokens, Token opening, int seek, int windowFrames,
                std::vector<Segment> &out)
{
    const Token begin = v.special.timestampBegin;
    // The first segment opens at the first token when it is a timestamp.
    const Token start = !tokens.empty() && v.isTimestamp(tokens[0]) ? tokens[0] : opening >= begin ? opening : begin;
    const auto at = [&](Token t) { return int64_t(seek) + int64_t(t - begin) * kFramesPerTimestamp; };
    const size_t n = tokens.size();
    const int64_t audioEnd = int64_t(seek) + windowFrames;
    const bool singleEnding = n >= 2 && !v.isTimestamp(tokens[n - 2]) && v.isTimestamp(tokens[n - 1]);
    std::vector<size_t> cuts;
    for (size_t i = 1; i < n; ++i)
        if (v.isTimestamp(tokens[i - 1]) && v.isTimestamp(tokens[i]))
            cuts.push_back(i);
    if (cuts.empty()) {
        // Without a pair the text runs from its start to its last timestamp,
        // or to the end of the window.
        const int64_t t0 = at(start);
        int64_t t1 = int64_t(seek) + windowFrames;
        const auto last = std::find_if(tokens.rbegin(), tokens.rend(), [&](Token t) { return v.isTimestamp(t); });
        if (last != tokens.rend() && at(*last) > t0)
            t1 = at(*last);
        add(v, t0, t1, audioEnd, tokens.data(), tokens.data() + n, out);
        return windowFrames;
    }
    if (singleEnding)
        cuts.push_back(n);
    // A segment ends at the first timestamp after its text, and the next one
    // starts there too, whatever timestamp follows it, as whisper.cpp cuts.
    size_t last = 0;
    for (size_t cut : cuts) {
        const Token *first = tokens.data() + last;
        const Token *end = tokens.data() + cut;
        const Token t0 = last > 0 ? tokens[last - 1] : start;
        const Token t1 = v.isTimestamp(*(end - 1)) ? *(end - 1) : t0;
        add(v, at(t0), at(t1), audioEnd, first, end, out);
        last = cut;
    }
    if (singleEnding)
        return windowFrames;
    // The window goes on from the last timestamp; one whose last timestamp
    // is its first would never advance.
    const int consumed = int(tokens[last] - begin) * kFramesPerTimestamp;
    return consumed > 0 ? std::min(consumed, windowFrames) : windowFrames;
}

} // namespace qvw
