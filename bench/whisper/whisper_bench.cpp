// Benchmarks for the budgets of the speech engine: encoder pass over a 30 s
// window, one decoded token, model load and the memory a loaded model holds,
// the peak memory of a whole call, and what temperature fallback costs when
// every window fails (a random model on noise).
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "decoder.h"
#include "encoder.h"
#include "gemm.h"
#include "kernels.h"
#include "matrix_kernels.h"
#include "mel.h"
#include "model.h"
#include "context.h"
#include "simd.h"
#include "whisper.h"

namespace {

const char *modelPath()
{
    const char *path = std::getenv("QVW_BENCH_MODEL");
    return path ? path : QVW_DEFAULT_BENCH_MODEL;
}

// A field of /proc/self/status in MB: VmRSS (resident now) or VmHWM (the
// process's peak).
double statusMegabytes(const char *field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0;
}

double residentMegabytes()
{
    return statusMegabytes("VmRSS");
}

std::vector<float> speechLikeAudio(int seconds)
{
    std::vector<float> samples(size_t(seconds) * qvw::kSampleRate);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1f * std::sin(float(i) * 0.05f) * std::sin(float(i) * 0.0007f);
    return samples;
}

const qvw::Model &sharedModel()
{
    static const std::unique_ptr<qvw::Model> model = [] {
        auto m = std::make_unique<qvw::Model>();
        if (!qvw::loadModel(modelPath(), *m))
            std::abort();
        return m;
    }();
    return *model;
}

void BM_Load(benchmark::State &state)
{
    double rss = 0;
    for (auto _ : state) {
        whisper_context *ctx = whisper_init_from_file_with_params(modelPath(), whisper_context_default_params());
        if (!ctx) {
            state.SkipWithError("model did not load");
            return;
        }
        state.PauseTiming();
        rss = residentMegabytes();
        whisper_free(ctx);
        state.ResumeTiming();
    }
    state.counters["rss_MB_loaded"] = rss;
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mel30s(benchmark::State &state)
{
    const qvw::Model &model = sharedModel();
    const std::vector<float> audio = speechLikeAudio(30);
    qvw::ThreadPool pool(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qvw::computeMel(audio.data(), int(audio.size()), model.melFilters, model.hp.n_mels, pool));
}
BENCHMARK(BM_Mel30s)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_Encode30sWindow(benchmark::State &state)
{
    const qvw::Model &model = sharedModel();
    const std::vector<float> audio = speechLikeAudio(30);
    qvw::ThreadPool pool(int(state.range(0)));
    const qvw::Mel mel = qvw::computeMel(audio.data(), int(audio.size()), model.melFilters, model.hp.n_mels, pool);
    qvw::Encoder encoder(model);
    for (auto _ : state)
        benchmark::DoNotOptimize(encoder.encode(mel, 0, pool)->data());
}
BENCHMARK(BM_Encode30sWindow)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The products of one encoder window and of its cross keys and values, on
// floats, each run by our tiled kernels (the path QUILLVANE_KERNELS names, or
// the best) or by a BLAS library's cblas_sgemm, loaded by name: OpenBLAS as
// Debian ships it (OPENBLAS_CORETYPE in the environment forces a core) or
// BLIS. One thread each. What the encoder's speed owes to its kernels.
struct WindowProduct {
    int m, n, k;
    bool bTransposed; // B as n rows of k (weights, keys) rather than k rows of n (values)
};

std::vector<WindowProduct> windowProducts(const qvw::HParams &hp)
{
    const int d = hp.n_audio_state, t = qvw::kAudioPositions, dh = d / hp.n_audio_head;
    std::vector<WindowProduct> products = {{2 * t, d, 3 * hp.n_mels, true}, {t, d, 3 * d, true}};
    for (int l = 0; l < hp.n_audio_layer; ++l) {
        for (int map = 0; map < 4; ++map)
            products.push_back({t, d, d, true});
        for (int h = 0; h < hp.n_audio_head; ++h) {
            products.push_back({t, t, dh, true});
            products.push_back({t, dh, t, false});
        }
        products.push_back({t, 4 * d, d, true});
        products.push_back({t, d, 4 * d, true});
    }
    for (int l = 0; l < 2 * hp.n_text_layer; ++l)
        products.push_back({t, d, d, true});
    return products;
}

using Sgemm = void (*)(int order, int transA, int transB, int m, int n, int k, float alpha, const float *a, int lda,
                       const float *b, int ldb, float beta, float *c, int ldc);

struct Blas {
    Sgemm sgemm = nullptr;
    std::string name;
};

// A BLAS library on one thread, named by its core (OpenBLAS) or
// architecture (BLIS) as it chose them here.
Blas loadBlas(int which)
{
    void *library = dlopen(which == 1 ? "libopenblas.so.0" : "libblis.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return {};
    Blas blas{reinterpret_cast<Sgemm>(dlsym(library, "cblas_sgemm")), ""};
    if (which == 1) {
        reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads"))(1);
        blas.name = std::string("OpenBLAS ") + reinterpret_cast<char *(*)()>(dlsym(library, "openblas_get_corename"))();
    } else {
        reinterpret_cast<void (*)(int64_t)>(dlsym(library, "bli_thread_set_num_threads"))(1);
        const auto id = reinterpret_cast<int (*)()>(dlsym(library, "bli_arch_query_id"))();
        blas.name = std::string("BLIS ") + reinterpret_cast<const char *(*)(int)>(dlsym(library, "bli_arch_string"))(id);
    }
    return blas;
}

// Arguments: 0 ours, 1 OpenBLAS, 2 BLIS.
void BM_WindowProducts(benchmark::State &state)
{
    const std::vector<WindowProduct> products = windowProducts(sharedModel().hp);
    const Blas blas = state.range(0) > 0 ? loadBlas(int(state.range(0))) : Blas{};
    if (state.range(0) > 0 && !blas.sgemm) {
        state.SkipWithError("the library is not installed");
        return;
    }
    size_t most = 0;
    double flops = 0;
    for (const WindowProduct &p : products) {
        most = std::max({most, size_t(p.m) * size_t(p.k), size_t(p.n) * size_t(p.k), size_t(p.m) * size_t(p.n)});
        flops += 2.0 * p.m * p.n * p.k;
    }
    std::vector<float> x(most, 0.01f), b(most, 0.02f), y(most);
    constexpr int kRowMajor = 101, kNoTrans = 111, kTrans = 112;
    for (auto _ : state)
        for (const WindowProduct &p : products) {
            if (blas.sgemm) {
                blas.sgemm(kRowMajor, kNoTrans, p.bTransposed ? kTrans : kNoTrans, p.m, p.n, p.k, 1.0f, x.data(), p.k,
                           b.data(), p.bTransposed ? p.k : p.n, 0.0f, y.data(), p.n);
                continue;
            }
            qvw::Product product;
            product.m = p.m;
            product.n = p.n;
            product.k = p.k;
            product.x = x.data();
            product.xStride = size_t(p.k);
            product.b = qvw::floatsFactor(b.data(), p.bTransposed ? size_t(p.k) : size_t(p.n), p.bTransposed);
            product.y = y.data();
            product.yStride = size_t(p.n);
            qvw::multiply(product);
        }
    state.SetLabel(blas.sgemm ? blas.name : std::string("ours ") + qvw::kernelPathName(qvw::kernelPath()));
    state.counters["GFLOP"] = benchmark::Counter(flops * 1e-9 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WindowProducts)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One greedy step: a token through every decoder layer and the logits over
// the whole vocabulary, with the self-attention cache a few tokens deep.
// The decoder of the shared model over 10 s of encoded audio, on `threads`.
struct EncodedWindow {
    const qvw::Model &model = sharedModel();
    qvw::ThreadPool pool;
    qvw::Decoder decoder{model};
    qvw::CrossCache cross;

    explicit EncodedWindow(int threads)
        : pool(threads)
    {
        const std::vector<float> audio = speechLikeAudio(10);
        const qvw::Mel mel = qvw::computeMel(audio.data(), int(audio.size()), model.melFilters, model.hp.n_mels, pool);
        qvw::Encoder encoder(model);
        decoder.computeCross(*encoder.encode(mel, 0, pool), cross, pool);
    }
};

void BM_DecodeToken(benchmark::State &state)
{
    EncodedWindow window(int(state.range(0)));
    const qvw::Model &model = window.model;
    qvw::ThreadPool &pool = window.pool;
    qvw::Decoder &decoder = window.decoder;
    const qvw::CrossCache &cross = window.cross;
    qvw::SelfCache cache = decoder.emptyCache();
    std::vector<float> logits(size_t(model.hp.n_vocab));
    const qvw::Token prompt[] = {model.vocab.special.sot, model.vocab.special.sot + 1, model.vocab.special.transcribe};
    qvw::Token token = model.vocab.special.timestampBegin;
    for (auto _ : state) {
        if (cache.length == 0 || cache.length >= 64) {
            cache.length = 0;
            decoder.decode(cross, cache, prompt, 3, logits.data(), pool);
        }
        decoder.decode(cross, cache, &token, 1, logits.data(), pool);
        token = qvw::Token(cache.length % 1000 + 300);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_DecodeToken)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One step of five candidates decoded together, as temperature fallback
// samples them: five tokens, each sequence with its own cache (a few to a few
// dozen tokens deep), every decoder weight and the token embedding read once
// for all five.
void BM_DecodeBatch5(benchmark::State &state)
{
    constexpr int kCandidates = 5;
    EncodedWindow window(int(state.range(0)));
    const qvw::Model &model = window.model;
    qvw::ThreadPool &pool = window.pool;
    qvw::Decoder &decoder = window.decoder;
    const qvw::CrossCache &cross = window.cross;
    std::vector<float> logits(size_t(kCandidates) * size_t(model.hp.n_vocab));
    const qvw::Token prompt[] = {model.vocab.special.sot, model.vocab.special.sot + 1, model.vocab.special.transcribe};
    qvw::SelfCache start = decoder.emptyCache();
    decoder.decode(cross, start, prompt, 3, logits.data(), pool);
    std::vector<qvw::SelfCache> caches(kCandidates, start);
    std::vector<qvw::SelfCache *> batch;
    for (qvw::SelfCache &cache : caches)
        batch.push_back(&cache);
    std::vector<qvw::Token> tokens(kCandidates);
    for (auto _ : state) {
        for (int k = 0; k < kCandidates; ++k) {
            if (caches[size_t(k)].length >= 64)
                caches[size_t(k)].length = 3 + k;
            tokens[size_t(k)] = qvw::Token((caches[size_t(k)].length + 7 * k) % 1000 + 300);
        }
        decoder.decodeBatch(cross, batch, tokens.data(), logits.data(), pool);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCandidates);
}
BENCHMARK(BM_DecodeBatch5)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(3.0);

whisper_full_params benchParams(int threads)
{
    whisper_full_params p = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    p.n_threads = threads;
    p.no_context = true;
    p.print_progress = p.print_timestamps = false;
    p.language = "en";
    return p;
}

// A whole call on 11 s of audio in a fresh process: run it alone
// (--benchmark_filter=Transcribe11s) for peak_rss_MB to be the call's peak.
void BM_Transcribe11s(benchmark::State &state)
{
    whisper_context *ctx = whisper_init_from_file_with_params(modelPath(), whisper_context_default_params());
    const std::vector<float> audio = speechLikeAudio(11);
    whisper_full_params p = benchParams(int(state.range(0)));
    p.temperature_inc = 0.0f;
    for (auto _ : state)
        whisper_full(ctx, p, audio.data(), int(audio.size()));
    state.counters["peak_rss_MB"] = statusMegabytes("VmHWM");
    whisper_free(ctx);
}
BENCHMARK(BM_Transcribe11s)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// Fallback on noise: every window of a random model fails the thresholds, so
// every temperature and candidate runs; decoder_steps says how many tokens
// that cost. Arguments: threads, and candidates per hot temperature (5 by
// default; 1 for a figure beside a one-candidate run).
void BM_FallbackOnNoise11s(benchmark::State &state)
{
    whisper_context *ctx = whisper_init_from_file_with_params(modelPath(), whisper_context_default_params());
    std::vector<float> audio = speechLikeAudio(11);
    uint32_t seed = 1;
    for (float &v : audio)
        v = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) * 0.2f - 0.1f;
    whisper_full_params p = benchParams(int(state.range(0)));
    p.greedy.best_of = int(state.range(1));
    for (auto _ : state)
        whisper_full(ctx, p, audio.data(), int(audio.size()));
    state.counters["decoder_steps"] = double(ctx->timings.decodedTokens) / double(state.iterations());
    whisper_free(ctx);
}
BENCHMARK(BM_FallbackOnNoise11s)->Args({1, 5})->Args({2, 5})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(1);

// The per-token products of one decoding step (every decoder map and the
// logits), split over two threads by our pool or by an OpenMP parallel loop:
// what the pool's spinning hand-over buys against the simple alternative.
template <typename ForEachPart>
void tokenProducts(const qvw::Model &model, std::vector<float> &x, std::vector<float> &y, ForEachPart forEachPart)
{
    const auto product = [&](const qvw::Matrix &w) {
        forEachPart([&](int part, int parts) {
            const auto [begin, end] = qvw::partRange(w.rows, parts, part);
            qvw::rowsDots(w.type)(w.row(begin), w.rowBytes(), end - begin, w.cols, x.data(), size_t(w.cols), 1,
                                  y.data() + begin, size_t(w.rows));
        });
    };
    for (const qvw::DecoderLayer &l : model.decoder)
        for (const qvw::Linear *map : {&l.self.query, &l.self.key, &l.self.value, &l.self.out, &l.cross.query,
                                       &l.cross.out, &l.mlp1, &l.mlp2})
            product(map->weight);
    product(model.tokenEmbedding);
}

void BM_TokenProductsPool(benchmark::State &state)
{
    const qvw::Model &model = sharedModel();
    std::vector<float> x(size_t(4 * model.hp.n_text_state), 0.01f), y(size_t(model.hp.n_vocab));
    qvw::ThreadPool pool(2);
    for (auto _ : state)
        tokenProducts(model, x, y, [&](const auto &part) { pool.run([&](int i) { part(i, pool.size()); }); });
}
BENCHMARK(BM_TokenProductsPool)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_TokenProductsOpenMP(benchmark::State &state)
{
    const qvw::Model &model = sharedModel();
    std::vector<float> x(size_t(4 * model.hp.n_text_state), 0.01f), y(size_t(model.hp.n_vocab));
    for (auto _ : state)
        tokenProducts(model, x, y, [&](const auto &part) {
#pragma omp parallel for num_threads(2)
            for (int i = 0; i < 2; ++i)
                part(i, 2);
        });
}
BENCHMARK(BM_TokenProductsOpenMP)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One pass over the token embedding (the largest matrix a step reads) held
// on huge pages, as the loader asks for, or on ordinary 4 KB pages.
void BM_EmbeddingSweep(benchmark::State &state)
{
    const qvw::Matrix &source = sharedModel().tokenEmbedding;
    const size_t bytes = source.data.size(), hugePage = size_t(2) << 20;
    const size_t rounded = (bytes + hugePage - 1) / hugePage * hugePage;
    void *memory = std::aligned_alloc(hugePage, rounded);
    madvise(memory, rounded, state.range(0) ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
    std::memcpy(memory, source.data.data(), bytes);
    const auto *rows = static_cast<const uint8_t *>(memory);
    std::vector<float> x(size_t(source.cols), 0.01f), y(size_t(source.rows));
    const qvw::RowsDots dots = qvw::rowsDots(source.type);
    for (auto _ : state)
        dots(rows, source.rowBytes(), source.rows, source.cols, x.data(), size_t(source.cols), 1, y.data(),
             size_t(source.rows));
    std::free(memory);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_EmbeddingSweep)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Every per-token product of a step (each decoder map and the logits) for
// one vector or for several at once, on one thread: what a batched step's
// products cost against a single step's.
void BM_StepProducts(benchmark::State &state)
{
    const qvw::Model &model = sharedModel();
    const int count = int(state.range(0));
    std::vector<float> x(size_t(count) * size_t(4 * model.hp.n_text_state), 0.01f);
    std::vector<float> y(size_t(count) * size_t(model.hp.n_vocab));
    qvw::ThreadPool pool(1);
    for (auto _ : state) {
        for (const qvw::DecoderLayer &l : model.decoder)
            for (const qvw::Linear *map : {&l.self.query, &l.self.key, &l.self.value, &l.self.out, &l.cross.query,
                                           &l.cross.out, &l.mlp1, &l.mlp2})
                qvw::matrixVectors(map->weight, x.data(), count, y.data(), pool);
        qvw::matrixVectors(model.tokenEmbedding, x.data(), count, y.data(), pool);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_StepProducts)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

BENCHMARK_MAIN();
