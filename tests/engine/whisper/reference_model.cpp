#include "reference_model.h"

#include <algorithm>
#include <cmath>

#include "tensor_types.h"

namespace qvwtest {
namespace {

using Rows = std::vector<std::vector<double>>; // positions × width

// Element (r, c) as the file stores it, decoded on its own.
double weight(const qvw::Matrix &m, int r, int c)
{
    const int perBlock = qvw::blockElements(m.type);
    float block[32];
    qvw::decodeElements(m.type, m.row(r) + size_t(c / perBlock) * qvw::blockBytes(m.type), perBlock, block);
    return block[c % perBlock];
}

std::vector<double> linear(const qvw::Linear &l, const std::vector<double> &x)
{
    std::vector<double> y(size_t(l.weight.rows));
    for (int r = 0; r < l.weight.rows; ++r) {
        double s = l.bias.empty() ? 0.0 : l.bias[size_t(r)];
        for (int c = 0; c < l.weight.cols; ++c)
            s += weight(l.weight, r, c) * x[size_t(c)];
        y[size_t(r)] = s;
    }
    return y;
}

Rows linearAll(const qvw::Linear &l, const Rows &x)
{
    Rows y;
    for (const auto &row : x)
        y.push_back(linear(l, row));
    return y;
}

std::vector<double> norm(const qvw::LayerNorm &n, const std::vector<double> &x)
{
    double mean = 0, var = 0;
    for (double v : x)
        mean += v;
    mean /= double(x.size());
    for (double v : x)
        var += (v - mean) * (v - mean);
    var /= double(x.size());
    std::vector<double> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = (x[i] - mean) / std::sqrt(var + 1e-5) * n.weight[i] + n.bias[i];
    return y;
}

Rows normAll(const qvw::LayerNorm &n, const Rows &x)
{
    Rows y;
    for (const auto &row : x)
        y.push_back(norm(n, row));
    return y;
}

double gelu(double x)
{
    return 0.5 * x * (1 + std::tanh(std::sqrt(2 / M_PI) * (x + 0.044715 * x * x * x)));
}

// Multi-head attention of queries over keys and values; with `causal`, query
// i sees keys 0..i only.
Rows attention(const Rows &q, const Rows &k, const Rows &v, int heads, bool causal)
{
    const size_t d = q[0].size(), dh = d / size_t(heads);
    Rows out(q.size(), std::vector<double>(d));
    for (int h = 0; h < heads; ++h)
        for (size_t i = 0; i < q.size(); ++i) {
            const size_t visible = causal ? i + 1 : k.size();
            std::vector<double> w(visible);
            double max = -1e300, sum = 0;
            for (size_t j = 0; j < visible; ++j) {
                double s = 0;
                for (size_t c = 0; c < dh; ++c)
                    s += q[i][size_t(h) * dh + c] * k[j][size_t(h) * dh + c];
                w[j] = s / std::sqrt(double(dh));
                max = std::max(max, w[j]);
            }
            for (double &x : w)
                sum += (x = std::exp(x - max));
            for (size_t j = 0; j < visible; ++j)
                for (size_t c = 0; c < dh; ++c)
                    out[i][size_t(h) * dh + c] += w[j] / sum * v[j][size_t(h) * dh + c];
        }
    return out;
}

void addInto(Rows &x, const Rows &y)
{
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < x[i].size(); ++j)
            x[i][j] += y[i][j];
}

void block(Rows &x, const qvw::Attention &a, const Rows *memory, int heads, bool causal)
{
    const Rows h = normAll(a.norm, x);
    const Rows &source = memory ? *memory : h;
    addInto(x, linearAll(a.out, attention(linearAll(a.query, h), linearAll(a.key, source),
                                          linearAll(a.value, source), heads, causal)));
}

void mlp(Rows &x, const qvw::LayerNorm &n, const qvw::Linear &l1, const qvw::Linear &l2)
{
    Rows y;
    for (const auto &row : x) {
        std::vector<double> hidden = linear(l1, norm(n, row));
        for (double &v : hidden)
            v = gelu(v);
        y.push_back(linear(l2, hidden));
    }
    addInto(x, y);
}

// Width-3, padding-1 convolution with GELU; input channels × time.
Rows convolve(const qvw::Matrix &w, const std::vector<float> &bias, const Rows &in, int stride)
{
    const int channels = int(in.size()), length = int(in[0].size());
    Rows out; // time × output channels
    for (int t = 0; t < length / stride; ++t) {
        std::vector<double> y(size_t(w.rows));
        for (int o = 0; o < w.rows; ++o) {
            double s = bias[size_t(o)];
            for (int c = 0; c < channels; ++c)
                for (int k = 0; k < 3; ++k) {
                    const int at = t * stride + k - 1;
                    if (at >= 0 && at < length)
                        s += weight(w, o, c * 3 + k) * in[size_t(c)][size_t(at)];
                }
            y[size_t(o)] = gelu(s);
        }
        out.push_back(y);
    }
    return out;
}

Rows transpose(const Rows &x)
{
    Rows t(x[0].size(), std::vector<double>(x.size()));
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < x[i].size(); ++j)
            t[j][i] = x[i][j];
    return t;
}

} // namespace

std::vector<float> referenceMel(const std::vector<float> &samples, const qvw::Model &model)
{
    const int n = int(samples.size()), frames = n / 160, columns = frames + 3000, mels = model.hp.n_mels;
    std::vector<double> cosine(400), sine(400), window(400), power(201), frame(400);
    for (int i = 0; i < 400; ++i) {
        cosine[size_t(i)] = std::cos(2 * M_PI * i / 400);
        sine[size_t(i)] = std::sin(2 * M_PI * i / 400);
        window[size_t(i)] = 0.5 * (1 - cosine[size_t(i)]);
    }
    std::vector<float> mel(size_t(mels) * size_t(columns));
    for (int t = 0; t < columns; ++t) {
        bool silent = true;
        for (int i = 0; i < 400; ++i) {
            long at = long(t) * 160 - 200 + i;
            at = at < 0 ? -at : at; // mirrored at the start
            frame[size_t(i)] = (at < n ? samples[size_t(at)] : 0.0) * window[size_t(i)];
            silent = silent && frame[size_t(i)] == 0;
        }
        for (int k = 0; k < 201; ++k) {
            double re = 0, im = 0;
            for (int i = 0; i < 400 && !silent; ++i) {
                re += frame[size_t(i)] * cosine[size_t(k * i % 400)];
                im -= frame[size_t(i)] * sine[size_t(k * i % 400)];
            }
            power[size_t(k)] = re * re + im * im;
        }
        for (int m = 0; m < mels; ++m) {
            double s = 0;
            for (int k = 0; k < 201; ++k)
                s += model.melFilters[size_t(m) * 201 + size_t(k)] * power[size_t(k)];
            mel[size_t(m) * size_t(columns) + size_t(t)] = float(std::log10(std::max(s, 1e-10)));
        }
    }
    const float max = *std::max_element(mel.begin(), mel.end());
    for (float &v : mel)
        v = (std::max(v, max - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

std::vector<float> referenceEncode(const qvw::Model &model, const std::vector<float> &mel, int columns, int offset)
{
    Rows input(size_t(model.hp.n_mels), std::vector<double>(3000));
    for (size_t m = 0; m < input.size(); ++m)
        for (size_t t = 0; t < 3000; ++t)
            input[m][t] = mel[m * size_t(columns) + size_t(offset) + t];
    Rows x = convolve(model.conv2, model.conv2Bias, transpose(convolve(model.conv1, model.conv1Bias, input, 1)), 2);
    for (size_t i = 0; i < x.size(); ++i)
        for (size_t j = 0; j < x[i].size(); ++j)
            x[i][j] += weight(model.encoderPositions, int(i), int(j));
    for (const qvw::EncoderLayer &l : model.encoder) {
        block(x, l.attn, nullptr, model.hp.n_audio_head, false);
        mlp(x, l.mlpNorm, l.mlp1, l.mlp2);
    }
    std::vector<float> out;
    for (const auto &row : normAll(model.encoderNorm, x))
        out.insert(out.end(), row.begin(), row.end());
    return out;
}

std::vector<float> referenceLogits(const qvw::Model &model, const std::vector<float> &encoded,
                                   const std::vector<qvw::Token> &tokens)
{
    const size_t d = size_t(model.hp.n_text_state);
    Rows memory;
    for (size_t i = 0; i < encoded.size() / d; ++i)
        memory.emplace_back(encoded.begin() + long(i * d), encoded.begin() + long((i + 1) * d));
    Rows x;
    for (size_t p = 0; p < tokens.size(); ++p) {
        std::vector<double> row(d);
        for (size_t j = 0; j < d; ++j)
            row[j] = weight(model.tokenEmbedding, tokens[p], int(j)) + weight(model.decoderPositions, int(p), int(j));
        x.push_back(row);
    }
    for (const qvw::DecoderLayer &l : model.decoder) {
        block(x, l.self, nullptr, model.hp.n_text_head, true);
        block(x, l.cross, &memory, model.hp.n_text_head, false);
        mlp(x, l.mlpNorm, l.mlp1, l.mlp2);
    }
    const std::vector<double> last = norm(model.decoderNorm, x.back());
    std::vector<float> logits(size_t(model.hp.n_vocab));
    for (int t = 0; t < model.hp.n_vocab; ++t) {
        double s = 0;
        for (size_t j = 0; j < d; ++j)
            s += weight(model.tokenEmbedding, t, int(j)) * last[j];
        logits[size_t(t)] = float(s);
    }
    return logits;
}

} // namespace qvwtest
