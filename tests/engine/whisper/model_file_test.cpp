#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "half.h"
#include "model.h"
#include "tensor_types.h"
#include "test_models.h"
#include "whisper.h"

namespace {

using qvwtest::modelPath;

// Offsets of the sections of a model file, found by walking it.
struct Layout {
    static constexpr size_t kHParams = 4;
    static constexpr size_t kFilters = 48;
    size_t vocabulary = 0;
    std::vector<size_t> tensors; // start of each tensor header, then the end of the file
};

int32_t i32At(const std::vector<char> &b, size_t at)
{
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

void setI32(std::vector<char> &b, size_t at, int32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
}

size_t tensorBytes(int32_t type, int64_t elements)
{
    switch (type) {
    case 0: return size_t(elements) * 4;
    case 1: return size_t(elements) * 2;
    case 2: return size_t(elements) / 32 * 18;
    case 3: return size_t(elements) / 32 * 20;
    case 6: return size_t(elements) / 32 * 22;
    case 7: return size_t(elements) / 32 * 24;
    default: return size_t(elements) / 32 * 34;
    }
}

Layout walk(const std::vector<char> &b)
{
    Layout l;
    const int32_t mels = i32At(b, Layout::kFilters);
    size_t at = Layout::kFilters + 8 + size_t(mels) * 201 * 4;
    l.vocabulary = at;
    const int32_t tokens = i32At(b, at);
    at += 4;
    for (int32_t i = 0; i < tokens; ++i)
        at += 4 + size_t(i32At(b, at));
    while (at < b.size()) {
        l.tensors.push_back(at);
        const int32_t dims = i32At(b, at), nameLength = i32At(b, at + 4), type = i32At(b, at + 8);
        int64_t elements = 1;
        for (int32_t d = 0; d < dims; ++d)
            elements *= i32At(b, at + 12 + 4 * size_t(d));
        at += 12 + 4 * size_t(dims) + size_t(nameLength) + tensorBytes(type, elements);
    }
    l.tensors.push_back(at);
    return l;
}

struct Damage {
    const char *name;
    std::function<void(std::vector<char> &, const Layout &)> apply;
};

void hparam(std::vector<char> &b, int index, int32_t value)
{
    setI32(b, Layout::kHParams + 4 * size_t(index), value);
}

// Field offsets inside the first tensor's header.
constexpr size_t kDims = 0, kNameLength = 4, kType = 8, kShape = 12;

const Damage kDamages[] = {
    {"empty file", [](auto &b, auto &) { b.clear(); }},
    {"wrong magic", [](auto &b, auto &) { b[0] ^= 1; }},
    {"cut in the hyper-parameters", [](auto &b, auto &) { b.resize(20); }},
    {"unknown vocabulary size", [](auto &b, auto &) { hparam(b, 0, 1000); }},
    {"negative vocabulary size", [](auto &b, auto &) { hparam(b, 0, -51865); }},
    {"audio context other than 1500", [](auto &b, auto &) { hparam(b, 1, 1499); }},
    {"heads that do not divide the width", [](auto &b, auto &) { hparam(b, 3, 3); }},
    {"no encoder layers", [](auto &b, auto &) { hparam(b, 4, 0); }},
    {"a huge decoder", [](auto &b, auto &) { hparam(b, 8, 1 << 30); }},
    {"text width unlike audio width", [](auto &b, auto &) { hparam(b, 6, 128); }},
    {"no mel bins", [](auto &b, auto &) { hparam(b, 9, 0); }},
    {"unknown file type", [](auto &b, auto &) { hparam(b, 10, 5); }},
    {"a text context too short for a prompt", [](auto &b, auto &) { hparam(b, 5, 15); }},
    {"filters for another FFT size", [](auto &b, auto &) { setI32(b, Layout::kFilters + 4, 200); }},
    {"filters for other mel bins", [](auto &b, auto &) { setI32(b, Layout::kFilters, 128); }},
    {"cut in the filters", [](auto &b, auto &) { b.resize(Layout::kFilters + 100); }},
    {"more tokens than the vocabulary", [](auto &b, auto &l) { setI32(b, l.vocabulary, 60000); }},
    {"token of 4 GB", [](auto &b, auto &l) { setI32(b, l.vocabulary + 4, -1); }},
    {"cut in the vocabulary", [](auto &b, auto &l) { b.resize(l.vocabulary + 1000); }},
    {"tensor of five dimensions", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kDims, 5); }},
    {"tensor of no dimensions", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kDims, 0); }},
    {"empty tensor name", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kNameLength, 0); }},
    {"tensor name of 2 GB", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kNameLength, 0x7fffffff); }},
    {"unknown tensor type", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kType, 4); }},
    {"block type on a width of 3", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kType, 2); }},
    {"negative dimension", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kShape, -3); }},
    {"shape of another model", [](auto &b, auto &l) { setI32(b, l.tensors[0] + kShape + 4, 81); }},
    {"dimensions whose product overflows",
     [](auto &b, auto &l) {
         setI32(b, l.tensors[0] + kDims, 4);
         for (size_t d = 0; d < 4; ++d)
             setI32(b, l.tensors[0] + kShape + 4 * d, 1 << 24);
     }},
    {"unknown tensor name", [](auto &b, auto &l) { b[l.tensors[0] + kShape + 12] = 'X'; }},
    {"cut inside a tensor", [](auto &b, auto &l) { b.resize(l.tensors[5] + 100); }},
    {"last tensor missing", [](auto &b, auto &l) { b.resize(l.tensors[l.tensors.size() - 2]); }},
    {"a tensor twice",
     [](auto &b, auto &l) {
         const size_t start = l.tensors[l.tensors.size() - 2];
         std::vector<char> copy(b.begin() + long(start), b.end());
         b.insert(b.end(), copy.begin(), copy.end());
     }},
    {"bytes after the last tensor", [](auto &b, auto &) { b.insert(b.end(), {1, 0, 0}); }},
};

class DamagedModel : public testing::TestWithParam<Damage> {};

TEST_P(DamagedModel, FailsToLoadWithAMessage)
{
    static const std::vector<char> valid = qvwtest::readFile(modelPath("random-f16"));
    ASSERT_GT(valid.size(), 1000u);
    std::vector<char> bytes = valid;
    GetParam().apply(bytes, walk(valid));
    const std::string path = qvwtest::writeTemporary("damaged.bin", bytes);

    testing::internal::CaptureStderr();
    whisper_context *ctx = whisper_init_from_file_with_params(path.c_str(), whisper_context_default_params());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ctx, nullptr);
    EXPECT_NE(log.find("whisper: "), std::string::npos);
    whisper_free(ctx);
}

INSTANTIATE_TEST_SUITE_P(Loader, DamagedModel, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The header's file type is ggml's file-type id (Q8_0 is 7, where its tensor
// type is 8), with the version of the block layouts in the thousands for a
// quantised file; every tensor names its own type. What our model writer
// stored there before (tensor-type ids) still loads.
struct HeaderFileType {
    const char *model;
    int32_t value;
    const char *refusal; // what the log says; null when the file loads
};

const HeaderFileType kHeaderFileTypes[] = {
    {"random-f32", 0, nullptr},
    {"random-f16", 1, nullptr},
    {"random-q4_0", 2002, nullptr},
    {"random-q4_1", 2003, nullptr},
    {"random-q4_1", 4, nullptr}, // mostly Q4_1, some F16
    {"random-q8_0", 2007, nullptr},
    {"random-q5_0", 2008, nullptr},
    {"random-q5_1", 9, nullptr},
    {"random-q5_1", 2009, nullptr},
    {"random-q5_0", 6, nullptr}, // the earlier writer's Q5_0
    {"random-q5_1", 7, nullptr}, // the earlier writer's Q5_1
    {"random-q8_0", 8, nullptr}, // the earlier writer's Q8_0
    {"random-f16", 12, "mostly Q4_K"},
    {"random-f16", 2014, "mostly Q6_K"},
    {"random-f16", 24, "mostly BF16"},
    {"random-f16", 5, "unknown file type 5"},
    {"random-f16", 25, "unknown file type 25"},
    {"random-f16", -1, "unknown file type -1"},
};

void PrintTo(const HeaderFileType &c, std::ostream *os)
{
    *os << c.model << " with file type " << c.value;
}

class HeaderFileTypes : public testing::TestWithParam<HeaderFileType> {};

TEST_P(HeaderFileTypes, LoadOrSayWhy)
{
    const HeaderFileType &c = GetParam();
    std::vector<char> bytes = qvwtest::readFile(modelPath(c.model));
    ASSERT_GT(bytes.size(), 1000u);
    hparam(bytes, 10, c.value);
    const std::string path = qvwtest::writeTemporary("file-type.bin", bytes);

    testing::internal::CaptureStderr();
    whisper_context *ctx = whisper_init_from_file_with_params(path.c_str(), whisper_context_default_params());
    const std::string log = testing::internal::GetCapturedStderr();
    if (c.refusal) {
        EXPECT_EQ(ctx, nullptr);
        EXPECT_NE(log.find(c.refusal), std::string::npos) << log;
    } else {
        EXPECT_NE(ctx, nullptr) << log;
    }
    whisper_free(ctx);
}

INSTANTIATE_TEST_SUITE_P(Loader, HeaderFileTypes, testing::ValuesIn(kHeaderFileTypes),
                         [](const testing::TestParamInfo<HeaderFileType> &info) {
                             std::string name = std::string(info.param.model) + "_" + std::to_string(info.param.value);
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// The writer stores ggml's file type as whisper.cpp's converter (F32, F16)
// and quantiser (version 2 block layouts) do.
TEST(Loader, WrittenModelsCarryGgmlsFileType)
{
    const struct {
        const char *model;
        int32_t value;
    } cases[] = {{"random-f32", 0},     {"random-f16", 1},     {"random-q4_0", 2002}, {"random-q4_1", 2003},
                 {"random-q8_0", 2007}, {"random-q5_0", 2008}, {"random-q5_1", 2009}};
    for (const auto &c : cases) {
        const std::vector<char> bytes = qvwtest::readFile(modelPath(c.model));
        ASSERT_GT(bytes.size(), Layout::kFilters) << c.model;
        EXPECT_EQ(i32At(bytes, Layout::kHParams + 4 * 10), c.value) << c.model;
    }
}

TEST(Loader, MissingFileOrDirectoryFails)
{
    testing::internal::CaptureStderr();
    EXPECT_EQ(whisper_init_from_file_with_params("/nonexistent/ggml-base.bin", whisper_context_default_params()),
              nullptr);
    EXPECT_EQ(whisper_init_from_file_with_params(testing::TempDir().c_str(), whisper_context_default_params()),
              nullptr);
    EXPECT_EQ(whisper_init_from_file_with_params(nullptr, whisper_context_default_params()), nullptr);
    testing::internal::GetCapturedStderr();
}

TEST(Loader, LoadsEveryWrittenVariant)
{
    for (const char *name : {"random-f32", "random-f16", "random-q4_0", "random-q4_1", "random-q5_0", "random-q5_1",
                             "random-q8_0", "random-english", "random-v3-128mels", "fixture-f16"}) {
        whisper_context *ctx =
            whisper_init_from_file_with_params(modelPath(name).c_str(), whisper_context_default_params());
        EXPECT_NE(ctx, nullptr) << name;
        whisper_free(ctx);
    }
}

TEST(Loader, SpecialTokensFollowTheVocabularySize)
{
    struct Case {
        const char *model;
        qvw::Token eot, sot, transcribe, noSpeech, timestampBegin;
        int n_mels;
    };
    const Case cases[] = {
        {"random-english", 50256, 50257, 50358, 50361, 50363, 80},
        {"random-f16", 50257, 50258, 50359, 50362, 50364, 80},
        {"random-v3-128mels", 50257, 50258, 50360, 50363, 50365, 128},
    };
    for (const Case &c : cases) {
        qvw::Model model;
        ASSERT_TRUE(qvw::loadModel(modelPath(c.model).c_str(), model)) << c.model;
        const qvw::SpecialTokens &s = model.vocab.special;
        EXPECT_EQ(s.eot, c.eot) << c.model;
        EXPECT_EQ(s.sot, c.sot) << c.model;
        EXPECT_EQ(s.transcribe, c.transcribe) << c.model;
        EXPECT_EQ(s.noSpeech, c.noSpeech) << c.model;
        EXPECT_EQ(s.timestampBegin, c.timestampBegin) << c.model;
        EXPECT_EQ(s.timestampBegin + 1501, model.hp.n_vocab) << c.model; // 0.00 to 30.00 s
        EXPECT_EQ(model.hp.n_mels, c.n_mels);
        EXPECT_EQ(int(model.melFilters.size()), c.n_mels * 201);
    }
}

// The writer draws the same weights whatever the file type, so every model
// must hold the F32 model's weights within its step size; each keeps its
// file's element type in memory, so a quantised model stays quantised.
TEST(Loader, WeightsKeepTheFileTypeAndMatchTheFloatModel)
{
    qvw::Model exact;
    ASSERT_TRUE(qvw::loadModel(modelPath("random-f32").c_str(), exact));
    const auto widened = [](const qvw::Matrix &m) {
        std::vector<float> v(size_t(m.rows) * size_t(m.cols));
        qvw::decodeElements(m.type, m.data.data(), int64_t(v.size()), v.data());
        return v;
    };
    EXPECT_EQ(exact.encoder[0].mlp1.weight.type, qvw::TensorType::F32);
    const std::vector<float> reference = widened(exact.encoder[0].mlp1.weight);
    ASSERT_FALSE(reference.empty());
    double power = 0;
    for (float v : reference)
        power += double(v) * v;
    const double rms = std::sqrt(power / double(reference.size()));
    const struct {
        const char *model;
        qvw::TensorType type;
        double maxRelativeRmsError;
    } cases[] = {{"random-f16", qvw::TensorType::F16, 1e-3},  {"random-q8_0", qvw::TensorType::Q8_0, 0.01},
                 {"random-q5_0", qvw::TensorType::Q5_0, 0.05}, {"random-q5_1", qvw::TensorType::Q5_1, 0.05},
                 {"random-q4_0", qvw::TensorType::Q4_0, 0.1},  {"random-q4_1", qvw::TensorType::Q4_1, 0.1}};
    for (const auto &c : cases) {
        qvw::Model model;
        ASSERT_TRUE(qvw::loadModel(modelPath(c.model).c_str(), model));
        const qvw::Matrix &m = model.encoder[0].mlp1.weight;
        EXPECT_EQ(m.type, c.type) << c.model;
        EXPECT_EQ(m.data.size(), size_t(m.rows) * m.rowBytes()) << c.model;
        EXPECT_EQ(model.tokenEmbedding.type, c.type) << c.model;
        EXPECT_EQ(model.decoder[0].self.query.weight.type, c.type) << c.model;
        const std::vector<float> w = widened(m);
        ASSERT_EQ(w.size(), reference.size());
        double error = 0;
        for (size_t i = 0; i < w.size(); ++i)
            error += (double(w[i]) - reference[i]) * (double(w[i]) - reference[i]);
        EXPECT_LT(std::sqrt(error / double(w.size())) / rms, c.maxRelativeRmsError) << c.model;
    }
}

} // namespace
