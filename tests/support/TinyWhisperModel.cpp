#include "tests/support/TinyWhisperModel.h"

#include <QByteArray>
#include <QFile>
#include <QFloat16>
#include <QtEndian>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace TinyWhisperModel {

namespace {

constexpr int vocabSize = 51864;   // English-only models
constexpr int textTokens = 50256;  // written; the loader names the special tokens after them
constexpr int blankToken = 220;    // " ", as in the GPT-2 vocabulary
constexpr int wordToken = 1000;    // " trs", the one word the model says
constexpr int endOfText = 50256;
constexpr int state = 16;
constexpr int context = 16;
constexpr int heads = 2;
constexpr int mels = 80;
constexpr int fftBins = 201;

class Writer
{
public:
    explicit Writer(unsigned seed) : random(seed) {}

    void i32(qint32 value)
    {
        const qint32 le = qToLittleEndian(value);
        bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void f32(float value)
    {
        quint32 bits;
        static_assert(sizeof bits == sizeof value);
        std::memcpy(&bits, &value, sizeof bits);
        i32(qint32(bits));
    }
    void f16(float value)
    {
        const qfloat16 half(value);
        quint16 bits;
        std::memcpy(&bits, &half, sizeof bits);
        const quint16 le = qToLittleEndian(bits);
        bytes.append(reinterpret_cast<const char *>(&le), sizeof le);
    }
    void text(const QByteArray &token)
    {
        i32(qint32(token.size()));
        bytes.append(token);
    }

    // One tensor: dims in the recogniser's order (fastest first), values
    // around `centre` within `spread`, or made by `value` from the index.
    void tensor(const QByteArray &name, std::vector<int> dims, bool half, float centre = 0.0f, float spread = 0.5f,
                const std::function<float(qint64)> &value = {})
    {
        i32(qint32(dims.size()));
        i32(qint32(name.size()));
        i32(half ? 1 : 0);
        qint64 count = 1;
        for (int d : dims) {
            i32(d);
            count *= d;
        }
        bytes.append(name);
        std::uniform_real_distribution<float> uniform(centre - spread, centre + spread);
        for (qint64 i = 0; i < count; ++i) {
            const float v = value ? value(i) : spread > 0.0f ? uniform(random) : centre;
            half ? f16(v) : f32(v);
        }
    }

    float uniform(float spread) { return std::uniform_real_distribution<float>(-spread, spread)(random); }

    // The tensors every attention and feed-forward block has.
    void block(const QByteArray &prefix)
    {
        norm(prefix + "mlp_ln");
        tensor(prefix + "mlp.0.weight", {state, 4 * state}, true);
        tensor(prefix + "mlp.0.bias", {4 * state}, false, 0.0f, 0.1f);
        tensor(prefix + "mlp.2.weight", {4 * state, state}, true);
        tensor(prefix + "mlp.2.bias", {state}, false, 0.0f, 0.1f);
        attention(prefix, "attn");
    }
    void attention(const QByteArray &prefix, const QByteArray &kind)
    {
        norm(prefix + kind + "_ln");
        tensor(prefix + kind + ".query.weight", {state, state}, true);
        tensor(prefix + kind + ".query.bias", {state}, false, 0.0f, 0.1f);
        tensor(prefix + kind + ".key.weight", {state, state}, true);
        tensor(prefix + kind + ".value.weight", {state, state}, true);
        tensor(prefix + kind + ".value.bias", {state}, false, 0.0f, 0.1f);
        tensor(prefix + kind + ".out.weight", {state, state}, true);
        tensor(prefix + kind + ".out.bias", {state}, false, 0.0f, 0.1f);
    }
    void norm(const QByteArray &name)
    {
        tensor(name + ".weight", {state}, false, 1.0f, 0.1f);
        tensor(name + ".bias", {state}, false, 0.0f, 0.1f);
    }

    QByteArray bytes;

private:
    std::mt19937 random;
};

} // namespace

bool write(const QString &path, unsigned seed)
{
    Writer w(seed);
    w.i32(0x67676d6c); // "ggml"
    for (int value : {vocabSize, context, state, heads, 1, context, state, heads, 1, mels, 1 /* f16 */})
        w.i32(value);

    w.i32(mels);
    w.i32(fftBins);
    std::mt19937 random(seed + 1);
    std::uniform_real_distribution<float> filter(0.0f, 0.02f);
    for (int i = 0; i < mels * fftBins; ++i)
        w.f32(filter(random));

    w.i32(textTokens);
    for (int i = 0; i < textTokens; ++i) {
        if (i == blankToken)
            w.text(" ");
        else
            w.text((i % 2 == 0 ? QByteArray(" ") : QByteArray()) + "t" + QByteArray::number(i, 36));
    }

    w.tensor("encoder.positional_embedding", {state, context}, false);
    w.tensor("encoder.conv1.weight", {3, mels, state}, true);
    w.tensor("encoder.conv1.bias", {1, state}, false, 0.0f, 0.1f);
    w.tensor("encoder.conv2.weight", {3, state, state}, true);
    w.tensor("encoder.conv2.bias", {1, state}, false, 0.0f, 0.1f);
    w.norm("encoder.ln_post");
    w.block("encoder.blocks.0.");

    // The decoder's last norm gives one fixed state h whatever it hears, and
    // the embeddings score that state: the word token well, end-of-text
    // better, everything else near zero. So the model says one word and
    // stops, sure of itself, without the recogniser's retries at higher
    // temperatures that a confused model sets off.
    std::vector<float> h(state);
    for (float &v : h)
        v = w.uniform(1.0f) > 0.0f ? 2.0f : -2.0f;
    w.tensor("decoder.positional_embedding", {state, context}, false);
    w.tensor("decoder.token_embedding.weight", {state, vocabSize}, true, 0.0f, 0.0f, [&](qint64 i) {
        const qint64 token = i / state;
        const float along = token == endOfText ? 3.0f : token == wordToken ? 2.0f : 0.0f;
        return along * h[std::size_t(i % state)] + w.uniform(0.1f);
    });
    w.tensor("decoder.ln.weight", {state}, false, 0.0f, 0.0f);
    w.tensor("decoder.ln.bias", {state}, false, 0.0f, 0.0f, [&](qint64 i) { return h[std::size_t(i)]; });
    w.block("decoder.blocks.0.");
    w.attention("decoder.blocks.0.", "cross_attn");

    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(w.bytes) == w.bytes.size()
           && file.flush();
}

} // namespace TinyWhisperModel
