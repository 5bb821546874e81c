#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "huge_pages.h"
#include "tensor_types.h"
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

// A row-major matrix, rows × cols, held as the file stores it: every linear
// map and the token embedding keep the file's element type (F32, F16 or a
// block type), so that products compute on the file's own precision and a
// quantised model stays quantised in memory. The convolutions and position
// tables are widened to F32 at load. The bytes live in the model's weight
// block.
struct Matrix {
    TensorType type = TensorType::F32;
    int rows = 0;
    int cols = 0;
    std::span<uint8_t> data; // rows × rowBytes()

    size_t rowBytes() const { return size_t(cols / blockElements(type)) * blockBytes(type); }
    const uint8_t *row(int r) const { return data.data() + size_t(r) * rowBytes(); }
    // The elements of an F32 matrix.
    const float *floats() const { return reinterpret_cast<const float *>(data.data()); }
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
    HugePageBlock weights; // every Matrix's bytes
    std::vector<float> melFilters; // n_mels × kFftBins
    Vocabulary vocab;

    Matrix conv1; // n_audio_state × (n_mels · 3)
    std::vector<float> conv1Bias;
    Matrix conv2; // n_audio_state × (n_audio_state · 3)
    std::vector<float> conv2Bias;
    Matrix encoderPositions; // n_audio_ctx × n_audio_state
    std::vector<EncoderLayer> encoder;
    LayerNorm encoderNorm;

    Matrix tokenEmbedding;   // n_vocab × n_text_state
    Matrix decoderPositions; // n_text_ctx × n_text_state
    std::vector<DecoderLayer> decoder;
    LayerNorm decoderNorm;
};

// Reads and validates a model file. Returns false after logging why when the
// file is missing, unreadable, truncated or inconsistent.
bool loadModel(const char *path, Model &model);

} // namespace qvw
