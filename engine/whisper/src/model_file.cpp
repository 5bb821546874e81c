// Reader of the ggml whisper file: magic, hyper-parameters, mel filters,
// vocabulary, then named tensors until the end of the file. Every count and
// shape is checked against the hyper-parameters and the bytes left in the file
// before anything is allocated for it.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "file_types.h"
#include "log.h"
#include "model.h"
#include "tensor_types.h"

namespace qvw {
namespace {

constexpr uint32_t kMagic = 0x67676d6c; // "ggml" read as a little-endian word
constexpr uint32_t kMaxTokenBytes = 256;
constexpr int kMaxNameBytes = 128;
constexpr int kMaxDims = 4;
constexpr int32_t kMaxDimension = 1 << 24;
// A window's prompt takes up to half the text context and five more tokens,
// and needs room left to sample; below this it would run past the position
// table.
constexpr int32_t kMinTextContext = 16;

struct FileCloser {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

class Reader {
public:
    bool open(const char *path)
    {
        file_.reset(std::fopen(path, "rb"));
        if (!file_)
            return false;
        struct stat st {};
        if (fstat(fileno(file_.get()), &st) != 0 || !S_ISREG(st.st_mode))
            return false;
        size_ = uint64_t(st.st_size);
        return true;
    }

    uint64_t remaining() const { return size_ - offset_; }
    uint64_t offset() const { return offset_; }

    bool read(void *out, uint64_t bytes)
    {
        if (bytes > remaining() || std::fread(out, 1, bytes, file_.get()) != bytes)
            return false;
        offset_ += bytes;
        return true;
    }

    bool readI32(int32_t &value) { return read(&value, sizeof value); }

    bool seek(uint64_t offset)
    {
        if (offset > size_ || fseeko(file_.get(), off_t(offset), SEEK_SET) != 0)
            return false;
        offset_ = offset;
        return true;
    }

private:
    std::unique_ptr<std::FILE, FileCloser> file_;
    uint64_t size_ = 0;
    uint64_t offset_ = 0;
};

bool inRange(int32_t v, int32_t lo, int32_t hi)
{
    return v >= lo && v <= hi;
}

bool checkHParams(const HParams &hp)
{
    const bool ok = isKnownVocabSize(hp.n_vocab)
        && hp.n_audio_ctx == kAudioPositions
        && inRange(hp.n_audio_state, 1, 8192) && inRange(hp.n_audio_head, 1, 256)
        && hp.n_audio_state % hp.n_audio_head == 0 && inRange(hp.n_audio_layer, 1, 128)
        && inRange(hp.n_text_ctx, kMinTextContext, 4096)
        && hp.n_text_state == hp.n_audio_state && inRange(hp.n_text_head, 1, 256)
        && hp.n_text_state % hp.n_text_head == 0 && inRange(hp.n_text_layer, 1, 128)
        && inRange(hp.n_mels, 1, 256);
    if (!ok)
        logError("hyper-parameters out of range (vocab %d, audio %d/%d/%d/%d, text %d/%d/%d/%d, mels %d)",
                 hp.n_vocab, hp.n_audio_ctx, hp.n_audio_state, hp.n_audio_head, hp.n_audio_layer, hp.n_text_ctx,
                 hp.n_text_state, hp.n_text_head, hp.n_text_layer, hp.n_mels);
    return ok;
}

// Every tensor names its own type, which is what the loader reads; the
// header's file type tells a file of types we cannot read from a damaged one.
bool checkFileType(int32_t headerValue)
{
    const FileType *type = describeFileType(headerValue);
    if (!type)
        logError("unknown file type %d", headerValue);
    else if (!type->readable)
        logError("the weights are %s, a type this engine cannot read", type->name);
    return type && type->readable;
}

bool readMelFilters(Reader &in, Model &model)
{
    int32_t n_mel = 0, n_fft = 0;
    if (!in.readI32(n_mel) || !in.readI32(n_fft))
        return false;
    if (n_mel != model.hp.n_mels || n_fft != kFftBins) {
        logError("mel filters are %d × %d, expected %d × %d", n_mel, n_fft, model.hp.n_mels, kFftBins);
        return false;
    }
    const uint64_t bytes = uint64_t(n_mel) * n_fft * sizeof(float);
    if (bytes > in.remaining())
        return false;
    model.melFilters.resize(size_t(n_mel) * n_fft);
    return in.read(model.melFilters.data(), bytes);
}

bool readVocabulary(Reader &in, Model &model)
{
    int32_t count = 0;
    if (!in.readI32(count))
        return false;
    const SpecialTokens special = specialTokensFor(model.hp.n_vocab);
    if (!inRange(count, 0, model.hp.n_vocab)) {
        logError("vocabulary of %d tokens does not fit the model's %d", count, model.hp.n_vocab);
        return false;
    }
    Vocabulary &vocab = model.vocab;
    vocab.special = special;
    vocab.multilingual = model.hp.n_vocab >= kMultilingualVocabSize;
    vocab.text.assign(size_t(model.hp.n_vocab), std::string());
    for (int32_t i = 0; i < count; ++i) {
        uint32_t length = 0;
        if (!in.read(&length, sizeof length))
            return false;
        if (length > kMaxTokenBytes || length > in.remaining()) {
            logError("token %d has an implausible length %u", i, length);
            return false;
        }
        vocab.text[size_t(i)].resize(length);
        if (!in.read(vocab.text[size_t(i)].data(), length))
            return false;
    }
    // Some files list texts for special tokens too; they are never output.
    for (size_t i = size_t(special.eot); i < vocab.text.size(); ++i)
        vocab.text[i].clear();
    return true;
}

// Where one named tensor goes and what shape it must have (ggml order, the
// fastest-varying dimension first). Vectors are matched by element count only,
// because files store biases both as [n] and as [1, n].
struct Destination {
    std::vector<int64_t> shape;
    Matrix *matrix = nullptr;
    std::vector<float> *vector = nullptr;
    bool asStored = false; // keep the file's element type, else widen to F32
    bool seen = false;
};

class Registry {
public:
    void matrix(const std::string &name, Matrix &m, std::vector<int64_t> shape, bool asStored)
    {
        entries_[name] = Destination{std::move(shape), &m, nullptr, asStored, false};
    }
    void vector(const std::string &name, std::vector<float> &v, int64_t n)
    {
        entries_[name] = Destination{{n}, nullptr, &v, false, false};
    }
    void norm(const std::string &prefix, LayerNorm &n, int64_t width)
    {
        vector(prefix + ".weight", n.weight, width);
        vector(prefix + ".bias", n.bias, width);
    }
    // Every linear map keeps the file's element type: per-token products read
    // it as it is, products over whole windows widen it one matrix at a time.
    void linear(const std::string &prefix, Linear &l, int64_t in, int64_t out, bool bias = true)
    {
        matrix(prefix + ".weight", l.weight, {in, out}, true);
        if (bias)
            vector(prefix + ".bias", l.bias, out);
    }
    void attention(const std::string &block, const std::string &normName, Attention &a, int64_t d)
    {
        norm(normName, a.norm, d);
        linear(block + ".query", a.query, d, d);
        linear(block + ".key", a.key, d, d, false);
        linear(block + ".value", a.value, d, d);
        linear(block + ".out", a.out, d, d);
    }

    Destination *find(const std::string &name)
    {
        auto it = entries_.find(name);
        return it == entries_.end() ? nullptr : &it->second;
    }

    const char *firstMissing() const
    {
        for (const auto &[name, d] : entries_)
            if (!d.seen)
                return name.c_str();
        return nullptr;
    }

private:
    std::map<std::string, Destination> entries_;
};

void registerTensors(Model &m, Registry &r)
{
    const HParams &hp = m.hp;
    const int64_t d = hp.n_audio_state;
    m.encoder.resize(size_t(hp.n_audio_layer));
    m.decoder.resize(size_t(hp.n_text_layer));

    r.matrix("encoder.conv1.weight", m.conv1, {3, hp.n_mels, d}, false);
    r.vector("encoder.conv1.bias", m.conv1Bias, d);
    r.matrix("encoder.conv2.weight", m.conv2, {3, d, d}, false);
    r.vector("encoder.conv2.bias", m.conv2Bias, d);
    r.matrix("encoder.positional_embedding", m.encoderPositions, {d, hp.n_audio_ctx}, false);
    r.norm("encoder.ln_post", m.encoderNorm, d);
    for (size_t i = 0; i < m.encoder.size(); ++i) {
        const std::string p = "encoder.blocks." + std::to_string(i) + ".";
        EncoderLayer &l = m.encoder[i];
        r.attention(p + "attn", p + "attn_ln", l.attn, d);
        r.norm(p + "mlp_ln", l.mlpNorm, d);
        r.linear(p + "mlp.0", l.mlp1, d, 4 * d);
        r.linear(p + "mlp.2", l.mlp2, 4 * d, d);
    }

    r.matrix("decoder.token_embedding.weight", m.tokenEmbedding, {d, hp.n_vocab}, true);
    r.matrix("decoder.positional_embedding", m.decoderPositions, {d, hp.n_text_ctx}, false);
    r.norm("decoder.ln", m.decoderNorm, d);
    for (size_t i = 0; i < m.decoder.size(); ++i) {
        const std::string p = "decoder.blocks." + std::to_string(i) + ".";
        DecoderLayer &l = m.decoder[i];
        r.attention(p + "attn", p + "attn_ln", l.self, d);
        r.attention(p + "cross_attn", p + "cross_attn_ln", l.cross, d);
        r.norm(p + "mlp_ln", l.mlpNorm, d);
        r.linear(p + "mlp.0", l.mlp1, d, 4 * d);
        r.linear(p + "mlp.2", l.mlp2, 4 * d, d);
    }
}

// Returns -1 when the product overflows; no expected shape has that many.
int64_t elementCount(const int64_t *ne, int n_dims)
{
    int64_t elements = 1;
    for (int i = 0; i < n_dims; ++i)
        if (__builtin_mul_overflow(elements, ne[i], &elements))
            return -1;
    return elements;
}

bool shapeMatches(const Destination &dest, const int64_t *ne, int n_dims)
{
    const int64_t elements = elementCount(ne, n_dims);
    if (dest.vector)
        return elements == dest.shape[0];
    if (n_dims != int(dest.shape.size()))
        return false;
    return std::equal(dest.shape.begin(), dest.shape.end(), ne);
}

// Reads `rows` rows of `cols` elements of `type` as F32, a slice at a time so
// that the scratch buffer stays small.
bool readFloats(Reader &in, TensorType type, int64_t rows, int64_t cols, float *out)
{
    const uint64_t rowBytes = uint64_t(cols / blockElements(type)) * blockBytes(type);
    const int64_t rowsPerSlice = std::max<int64_t>(1, int64_t((1u << 20) / rowBytes));
    std::vector<uint8_t> raw;
    for (int64_t r0 = 0; r0 < rows; r0 += rowsPerSlice) {
        const int64_t n = std::min(rowsPerSlice, rows - r0);
        raw.resize(size_t(uint64_t(n) * rowBytes));
        if (!in.read(raw.data(), raw.size()))
            return false;
        decodeElements(type, raw.data(), n * cols, out + r0 * cols);
    }
    return true;
}

// A tensor whose header has been checked: where its data starts in the file
// and what it becomes in memory. The slowest dimension indexes rows (output
// channels); the rest make a row.
struct Placement {
    Destination *dest = nullptr;
    TensorType type = TensorType::F32;
    int64_t rows = 0;
    int64_t cols = 0;
    uint64_t offset = 0;
};

constexpr size_t kWeightAlignment = 64; // a cache line, so rows never straddle one needlessly

size_t storedBytes(const Placement &p)
{
    return size_t(p.rows) * size_t(p.cols / blockElements(p.type)) * blockBytes(p.type);
}

// Bytes of the weight block a placement takes: its matrix as stored or
// widened to F32; vectors live outside the block.
size_t blockShare(const Placement &p)
{
    if (!p.dest->matrix)
        return 0;
    const size_t bytes = p.dest->asStored ? storedBytes(p) : size_t(p.rows * p.cols) * sizeof(float);
    return (bytes + kWeightAlignment - 1) / kWeightAlignment * kWeightAlignment;
}

bool readTensorData(Reader &in, const Placement &p, uint8_t *&cursor)
{
    if (!in.seek(p.offset))
        return false;
    if (p.dest->vector) {
        p.dest->vector->resize(size_t(p.rows * p.cols));
        return readFloats(in, p.type, p.rows, p.cols, p.dest->vector->data());
    }
    Matrix &m = *p.dest->matrix;
    m.rows = int(p.rows);
    m.cols = int(p.cols);
    m.type = p.dest->asStored ? p.type : TensorType::F32;
    m.data = std::span<uint8_t>(cursor, m.rowBytes() * size_t(m.rows));
    cursor += blockShare(p);
    if (p.dest->asStored)
        return in.read(m.data.data(), m.data.size());
    return readFloats(in, p.type, p.rows, p.cols, reinterpret_cast<float *>(m.data.data()));
}

bool readTensorHeader(Reader &in, Registry &registry, int32_t n_dims, Placement &placement)
{
    int32_t nameLength = 0, typeId = 0;
    if (!in.readI32(nameLength) || !in.readI32(typeId))
        return false;
    if (!inRange(n_dims, 1, kMaxDims) || !inRange(nameLength, 1, kMaxNameBytes) || !isKnownTensorType(typeId)) {
        logError("malformed tensor header (dims %d, name length %d, type %d)", n_dims, nameLength, typeId);
        return false;
    }
    int32_t ne32[kMaxDims] = {};
    char name[kMaxNameBytes + 1] = {};
    if (!in.read(ne32, sizeof(int32_t) * size_t(n_dims)) || !in.read(name, uint64_t(nameLength)))
        return false;
    Destination *dest = registry.find(name);
    if (!dest || dest->seen) {
        logError("unexpected or repeated tensor '%s'", name);
        return false;
    }
    int64_t ne[kMaxDims] = {};
    for (int i = 0; i < n_dims; ++i) {
        if (!inRange(ne32[i], 1, kMaxDimension)) {
            logError("tensor '%s' has a dimension of %d", name, ne32[i]);
            return false;
        }
        ne[i] = ne32[i];
    }
    const auto type = TensorType(typeId);
    if (!shapeMatches(*dest, ne, n_dims) || ne[0] % blockElements(type) != 0) {
        logError("tensor '%s' has the wrong shape for its model or type %s", name, tensorTypeName(type));
        return false;
    }
    dest->seen = true;
    placement.dest = dest;
    placement.type = type;
    placement.rows = n_dims > 1 ? ne[n_dims - 1] : 1;
    placement.cols = elementCount(ne, n_dims) / placement.rows;
    placement.offset = in.offset();
    if (storedBytes(placement) > in.remaining()) {
        logError("tensor '%s' runs past the end of the file", name);
        return false;
    }
    return in.seek(placement.offset + storedBytes(placement));
}

// Every header is read and checked, and the file's size found to hold every
// tensor, before the weight block is allocated and the data read into it.
bool readTensors(Reader &in, Model &model)
{
    Registry registry;
    registerTensors(model, registry);
    std::vector<Placement> placements;
    while (in.remaining() > 0) {
        int32_t n_dims = 0;
        Placement placement;
        if (!in.readI32(n_dims) || !readTensorHeader(in, registry, n_dims, placement)) {
            logError("tensor data is malformed or truncated");
            return false;
        }
        placements.push_back(placement);
    }
    if (const char *missing = registry.firstMissing()) {
        logError("tensor '%s' is missing", missing);
        return false;
    }
    size_t total = 0;
    for (const Placement &p : placements)
        total += blockShare(p);
    model.weights = HugePageBlock(total);
    if (!model.weights.data()) {
        logError("not enough memory for the model's %zu bytes of weights", total);
        return false;
    }
    uint8_t *cursor = model.weights.data();
    for (const Placement &p : placements)
        if (!readTensorData(in, p, cursor)) {
            logError("tensor data could not be read");
            return false;
        }
    return true;
}

} // namespace

bool loadModel(const char *path, Model &model)
{
    Reader in;
    if (!path || !in.open(path)) {
        logError("cannot open model file '%s'", path ? path : "(null)");
        return false;
    }
    uint32_t magic = 0;
    if (!in.read(&magic, sizeof magic) || magic != kMagic) {
        logError("'%s' is not a ggml model file", path);
        return false;
    }
    if (!in.read(&model.hp, sizeof model.hp)) {
        logError("'%s' ends inside its hyper-parameters", path);
        return false;
    }
    if (!checkHParams(model.hp) || !checkFileType(model.hp.ftype))
        return false;
    if (!readMelFilters(in, model) || !readVocabulary(in, model)) {
        logError("mel filters or vocabulary malformed or truncated");
        return false;
    }
    return readTensors(in, model);
}

} // namespace qvw
