// quillvane-transcribe [--timings] MODEL FILE.wav
//
// Prints the recognised text on stdout, recognised with the parameters the
// application uses. With --timings, prints the segments with their times and
// the load, encode and decode times on stderr.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "wav_reader.h"
#include "whisper.h"

namespace {

// The application's thread rule: two processors left for the desktop, at
// least one and at most eight threads.
int recognitionThreads()
{
    const long processors = sysconf(_SC_NPROCESSORS_CONF);
    return int(std::min<long>(std::max<long>(processors - 2, 1), 8));
}

whisper_full_params applicationParams()
{
    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = recognitionThreads();
    params.no_context = true;
    params.print_special = false;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.language = nullptr;
    return params;
}

// The segment clean-up the application applies: the blank-audio marker
// becomes a space and white space collapses to single spaces.
std::string cleanSegment(std::string text)
{
    static const std::string kBlank = "[BLANK_AUDIO]";
    for (size_t pos; (pos = text.find(kBlank)) != std::string::npos;)
        text.replace(pos, kBlank.size(), 1, ' ');
    std::istringstream words(text);
    std::string word, joined;
    while (words >> word) {
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const bool timings = argc == 4 && std::strcmp(argv[1], "--timings") == 0;
    if (argc != 3 && !timings) {
        std::fprintf(stderr, "usage: quillvane-transcribe [--timings] MODEL FILE.wav\n");
        return 2;
    }
    const char *modelPath = argv[argc - 2];
    const char *wavPath = argv[argc - 1];
    std::vector<float> samples;
    std::string error;
    if (!quillvane::readWavAs16kMono(wavPath, samples, error)) {
        std::fprintf(stderr, "quillvane-transcribe: %s\n", error.c_str());
        return 1;
    }
    const auto loadStart = std::chrono::steady_clock::now();
    whisper_context_params contextParams = whisper_context_default_params();
    contextParams.use_gpu = true;
    whisper_context *ctx = whisper_init_from_file_with_params(modelPath, contextParams);
    if (!ctx) {
        std::fprintf(stderr, "quillvane-transcribe: cannot load model %s\n", modelPath);
        return 1;
    }
    const double loadSeconds = secondsSince(loadStart);
    const auto runStart = std::chrono::steady_clock::now();
    const int result = whisper_full(ctx, applicationParams(), samples.data(), int(samples.size()));
    const double runSeconds = secondsSince(runStart);
    if (result != 0) {
        std::fprintf(stderr, "quillvane-transcribe: recognition failed (%d)\n", result);
        whisper_free(ctx);
        return 1;
    }
    std::string text;
    for (int i = 0; i < whisper_full_n_segments(ctx); ++i) {
        const std::string segment = cleanSegment(whisper_full_get_segment_text(ctx, i));
        if (timings)
            std::fprintf(stderr, "[%7.2f --> %7.2f] %s\n", double(whisper_full_get_segment_t0(ctx, i)) / 100.0,
                         double(whisper_full_get_segment_t1(ctx, i)) / 100.0, segment.c_str());
        if (segment.empty())
            continue;
        if (!text.empty())
            text += ' ';
        text += segment;
    }
    std::printf("%s\n", text.c_str());
    if (timings) {
        std::fprintf(stderr, "load %.3f s, recognition %.3f s for %.2f s of audio\n", loadSeconds, runSeconds,
                     double(samples.size()) / WHISPER_SAMPLE_RATE);
        whisper_print_timings(ctx);
    }
    whisper_free(ctx);
    return 0;
}
