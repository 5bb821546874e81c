#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>

#include <memory>
#include <string>

#include "test_models.h"
#include "whisper.h"

namespace {

struct Free {
    void operator()(whisper_context *ctx) const { whisper_free(ctx); }
};
using Context = std::unique_ptr<whisper_context, Free>;

Context load(const char *name)
{
    return Context(whisper_init_from_file_with_params(qvwtest::modelPath(name).c_str(), whisper_context_default_params()));
}

whisper_full_params greedyParams(int threads)
{
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = threads;
    p.print_progress = false;
    p.temperature_inc = 0;
    p.no_context = true;
    return p;
}

std::string text(whisper_context *ctx)
{
    std::string all;
    for (int i = 0; i < whisper_full_n_segments(ctx); ++i)
        all += std::to_string(whisper_full_get_segment_t0(ctx, i)) + whisper_full_get_segment_text(ctx, i) + "|";
    return all;
}

// Pages this thread touched for the first time during `call`.
template <typename Call>
long freshPages(Call call)
{
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    call();
    getrusage(RUSAGE_THREAD, &after);
    return after.ru_minflt - before.ru_minflt;
}

// A context keeps its encoder's buffers and its cross cache from one call to
// the next, so that a dictation's final pass finds them ready: a later call
// takes no fresh pages for them, even where the allocator hands every large
// block back to the kernel once it is freed. glibc does so for blocks past
// its mapping threshold, which a small model's cross cache (55 MB) always is;
// here the threshold is set low for the test model's smaller blocks.
TEST(Context, LaterCallsTakeNoFreshMemoryForTheEncoder)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator is not glibc's: it takes no mallopt and keeps freed blocks";
#endif
    ASSERT_EQ(mallopt(M_MMAP_THRESHOLD, 128 * 1024), 1);
    Context ctx = load("random-f16");
    ASSERT_TRUE(ctx);
    const whisper_full_params p = greedyParams(1); // everything on this thread, whose pages are counted
    const std::vector<float> audio = qvwtest::noise(2.0);
    const auto call = [&] { ASSERT_EQ(whisper_full(ctx.get(), p, audio.data(), int(audio.size())), 0); };
    const long first = freshPages(call);
    // Most of what the first call took afresh was the encoder's and the
    // cross cache's; a later call's spectrogram, logits and self-attention
    // cache are the smaller rest.
    EXPECT_LT(freshPages(call), first / 2) << "the first call took " << first << " fresh pages";
}

// What a call leaves in the kept buffers, a stopped one half-written, never
// reaches the next: it decodes as a fresh context does, with as many threads
// or fewer.
TEST(Context, ACallAfterAStoppedOneDecodesAsAFreshContext)
{
    const std::vector<float> audio = qvwtest::noise(40.0), other = qvwtest::noise(3.0, 0.5f);
    Context fresh = load("random-f16");
    ASSERT_TRUE(fresh);
    ASSERT_EQ(whisper_full(fresh.get(), greedyParams(1), audio.data(), int(audio.size())), 0);
    const std::string expected = text(fresh.get());
    ASSERT_FALSE(expected.empty());

    Context used = load("random-f16");
    ASSERT_TRUE(used);
    ASSERT_EQ(whisper_full(used.get(), greedyParams(2), other.data(), int(other.size())), 0);
    whisper_full_params stopped = greedyParams(2);
    qvwtest::AbortAfter abort{5};
    stopped.abort_callback = qvwtest::AbortAfter::callback;
    stopped.abort_callback_user_data = &abort;
    EXPECT_LT(whisper_full(used.get(), stopped, other.data(), int(other.size())), 0);
    ASSERT_EQ(whisper_full(used.get(), greedyParams(1), audio.data(), int(audio.size())), 0);
    EXPECT_EQ(text(used.get()), expected);
}

} // namespace
