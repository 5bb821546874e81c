#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "huge_pages.h"
#include "vocabulary.h"

namespace qvw {

// Hyper-parameters exactly as the file stores them, in file order.
struct HParams {
    int32_t n_vocab = 0;
    int32_t n_audio_ctx = 0;
    int32_t n_audio_state = 0;
    int32_t n_audio_head = 0;
    int32_t n_audio_layer = 0;
    int32_t n_text_ctx = 0;
    int32_t n_text_state = 0;
    int32_t n_text_head = 0;
    int32_t n_text_layer = 0;
    int32_t n_mels = 0;
    int32_t ftype = 0;
};

// The window the encoder sees: 30 s of mel frames, halved by the strided conv.
constexpr int kMelFramesPerWindow = 3000;
constexpr int kAudioPositions = kMelFramesPerWindow / 2;
constexpr int kFftBins = 201; // 400-point FFT, 0..Nyquist

// A row-major matrix, rows × cols. The convolutions and position tables are
// held in F32, every linear map in F16: per-token products are limited by the
// bytes they read, and products over whole windows widen one matrix at a time.
// Exactly one of f32 and f16 is filled.
//
// The maps that every decoded token reads also get an int8 copy at load
// (blocks of 32 values along a row, each with a float scale: w ≈ scale · q),
// which halves the bytes per token again; per-token products read it
// whenever it is there, and everything else keeps reading f32 or f16. The
// scales stay in float because an F16 scale goes subnormal, and loses
// precision, for blocks whose largest weight is under 127 · 2⁻¹⁴ ≈ 0.008.
struct Matrix {
    int rows = 0;
    int cols = 0;
    BigVector<float> f32;
    BigVector<uint16_t> f16;
    BigVector<int8_t> q8;          // rows × cols
    BigVector<float> q8Scales;     // rows × cols / 32
};

struct LayerNorm {
    std::vector<float> weight;
    std::vector<float> bias;
};

// A linear map y = W x + b; `bias` is empty where the model has none.
struct Linear {
    Matrix weight; // out × in
    std::vector<float> bias;
};

struct Attention {
    LayerNorm norm;
    Linear query, key, value, out;
};

struct EncoderLayer {
    Attention attn;
    LayerNorm mlpNorm;
    Linear mlp1, mlp2;
};

struct DecoderLayer {
    Attention self;
    Attention cross;
    LayerNorm mlpNorm;
    Linear mlp1, mlp2;
};

struct Model {
    HParams hp;
    std::vector<float> melFilters; // n_mels × kFftBins
    Vocabulary vocab;

    Matrix conv1; // n_audio_state × (n_mels · 3)
    std::vector<float> conv1Bias;
    Matrix conv2; // n_audio_state × (n_audio_state · 3)
    std::vector<float> conv2Bias;
    Matrix encoderPositions; // n_audio_ctx × n_audio_state
    std::vector<EncoderLayer> encoder;
    LayerNorm encoderNorm;

    Matrix tokenEmbedding;   // n_vocab × n_text_state, F16
    Matrix decoderPositions; // n_text_ctx × n_text_state
    std::vector<DecoderLayer> decoder;
    LayerNorm decoderNorm;
};

// Reads and validates a model file. Returns false after logging why when the
// file is missing, unreadable, truncated or inconsistent.
bool loadModel(const char *path, Model &model);

} // namespace qvw
