#include <gtest/gtest.h>

#include "segments.h"

namespace {

using qvw::Token;

TEST(Segments, CutAtTimestampPairs)
{
    qvw::Vocabulary v;
    v.special = qvw::specialTokensFor(qvw::kMultilingualVocabSize);
    v.text.assign(qvw::kMultilingualVocabSize, "");
    v.text[10] = " one";
    v.text[11] = " two";
    const auto ts = [&](int step) { return Token(v.special.timestampBegin + step); };

    struct Expected {
        int64_t t0, t1;
        const char *text;
    };
    const Token none = -1;
    const struct {
        const char *name;
        int seek;
        int window; // frames left in the audio, at most 3000
        std::vector<Token> tokens;
        std::vector<Expected> segments;
        int consumed;
        Token opening = none; // the likeliest timestamp beside the first token
    } cases[] = {
        {"one segment ending in a timestamp", 0, 3000, {ts(0), 10, 11, ts(150)}, {{0, 300, " one two"}}, 3000},
        {"two segments", 0, 3000, {ts(0), 10, ts(100), ts(100), 11, ts(200)}, {{0, 200, " one"}, {200, 400, " two"}}, 3000},
        {"text cut off mid-window resumes at the last pair", 0, 3000, {ts(0), 10, ts(100), ts(100), 11},
         {{0, 200, " one"}}, 200},
        // The pair's first timestamp ends a segment and starts the next; the
        // window goes on from its second.
        {"a pair of two times", 0, 3000, {ts(0), 10, ts(100), ts(150), 11, ts(200)},
         {{0, 200, " one"}, {200, 400, " two"}}, 3000},
        {"a window ending in a pair of two times", 0, 3000, {ts(0), 10, ts(100), ts(150)}, {{0, 200, " one"}}, 300},
        {"times count from the window's start", 1500, 3000, {ts(5), 10, ts(50)}, {{1510, 1600, " one"}}, 3000},
        {"no timestamps: the whole window", 500, 3000, {10, 11}, {{500, 3500, " one two"}}, 3000},
        // Text first: the segment starts at the likeliest timestamp beside
        // the first token, counted from the window's start, as whisper.cpp
        // starts it; the window's own start only where none was possible.
        {"text first, then a pair", 0, 3000, {10, ts(100), ts(100), 11, ts(200)},
         {{40, 200, " one"}, {200, 400, " two"}}, 3000, ts(20)},
        {"text first, one closing timestamp", 1500, 3000, {10, 11, ts(50)}, {{1530, 1600, " one two"}}, 3000, ts(15)},
        {"text first, no timestamp after it", 500, 3000, {10, 11}, {{510, 3500, " one two"}}, 3000, ts(5)},
        {"text first, no timestamp was possible", 500, 3000, {10, 11}, {{500, 3500, " one two"}}, 3000, none},
        {"a timestamp first: the one beside it does not count", 0, 3000, {ts(3), 10, ts(50)}, {{6, 100, " one"}},
         3000, ts(40)},
        {"nothing", 0, 3000, {}, {}, 3000},
        {"a pair without text does not stall", 0, 3000, {ts(0), ts(0)}, {}, 3000},
        {"a short last window", 0, 800, {ts(0), 10}, {{0, 800, " one"}}, 800},
    };
    for (const auto &c : cases) {
        std::vector<qvw::Segment> out;
        EXPECT_EQ(qvw::cutSegments(v, c.tokens, c.opening, c.seek, c.window, out), c.consumed) << c.name;
        ASSERT_EQ(out.size(), c.segments.size()) << c.name;
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].t0, c.segments[i].t0) << c.name;
            EXPECT_EQ(out[i].t1, c.segments[i].t1) << c.name;
            EXPECT_EQ(out[i].text, c.segments[i].text) << c.name;
        }
    }
}

} // namespace
