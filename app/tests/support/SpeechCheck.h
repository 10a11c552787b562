// Speech for the end-to-end tests: a spoken sentence from espeak-ng as an
// 8-bit 8000 Hz WAV (what the virtual microphone plays), WAV reading, and the
// correlation of what came out of the virtual speaker with what went in.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zorbi::speechcheck {

inline uint32_t readLe(const QByteArray& b, qsizetype at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | uint8_t(b[at + i]);
    return v;
}

struct Wav {
    int rate = 0;
    int bits = 0;
    std::vector<double> samples;  // centred on 0, full scale +-1
};

// PCM mono WAV files of 8 or 16 bits.
inline Wav readWav(const QString& path)
{
    Wav wav;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return wav;
    const QByteArray b = file.readAll();
    qsizetype at = 12;
    while (at + 8 <= b.size()) {
        const QByteArray id = b.mid(at, 4);
        const qsizetype size = readLe(b, at + 4, 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            wav.rate = int(readLe(b, body + 4, 4));
            wav.bits = int(readLe(b, body + 14, 2));
        } else if (id == "data") {
            const qsizetype end = std::min(b.size(), body + size);
            for (qsizetype i = body; i + (wav.bits / 8) <= end; i += wav.bits / 8)
                wav.samples.push_back(wav.bits == 8 ? (uint8_t(b[i]) - 128) / 128.0
                                                    : int16_t(readLe(b, i, 2)) / 32768.0);
            break;
        }
        at = body + size + (size & 1);
    }
    return wav;
}

inline QByteArray wav8k(const std::vector<uint8_t>& samples)
{
    QByteArray out("RIFF");
    auto le = [&out](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    le(36 + uint32_t(samples.size()), 4);
    out.append("WAVEfmt ");
    le(16, 4), le(1, 2), le(1, 2), le(8000, 4), le(8000, 4), le(1, 2), le(8, 2);
    out.append("data");
    le(uint32_t(samples.size()), 4);
    out.append(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size()));
    return out;
}

// Speaks `text` into an 8-bit 8000 Hz WAV at `path`; the 8-bit samples, or
// none when espeak-ng is missing.
inline std::vector<uint8_t> makeSpeech(const QString& text, const QString& path)
{
    const QString raw = path + ".espeak.wav";
    if (QProcess::execute("espeak-ng", {"-w", raw, text}) != 0)
        return {};
    const Wav spoken = readWav(raw);
    if (spoken.rate <= 0 || spoken.samples.empty())
        return {};
    // Resampled by averaging each output sample's span of input samples.
    std::vector<uint8_t> out;
    const double step = spoken.rate / 8000.0;
    for (double start = 0; start + step <= double(spoken.samples.size()); start += step) {
        double sum = 0;
        int n = 0;
        for (auto i = qsizetype(start); i < qsizetype(start + step); ++i, ++n)
            sum += spoken.samples[size_t(i)];
        const double v = n ? sum / n : 0;
        out.push_back(uint8_t(std::clamp(std::lround(128 + 127 * v), 1L, 255L)));
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(wav8k(out)) < 0)
        return {};
    return out;
}

struct Alignment {
    int lag = 0;  // output sample that lines up with input sample 0
    double correlation = 0;
};

// The best Pearson correlation of `input` with `output` over lags 0..maxLag.
inline Alignment align(const std::vector<uint8_t>& input, const std::vector<double>& output, int maxLag)
{
    std::vector<double> x(input.size());
    for (size_t i = 0; i < input.size(); ++i)
        x[i] = (input[i] - 128) / 128.0;
    Alignment best;
    for (int lag = 0; lag <= maxLag; ++lag) {
        const size_t n = std::min(x.size(), output.size() > size_t(lag) ? output.size() - size_t(lag) : 0);
        if (n < x.size() / 2)
            break;
        double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
        for (size_t i = 0; i < n; ++i) {
            const double a = x[i], b = output[i + size_t(lag)];
            sx += a, sy += b, sxx += a * a, syy += b * b, sxy += a * b;
        }
        const double cov = sxy - sx * sy / double(n);
        const double vx = sxx - sx * sx / double(n), vy = syy - sy * sy / double(n);
        const double r = vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0;
        if (r > best.correlation)
            best = {lag, r};
    }
    return best;
}

}  // namespace zorbi::speechcheck
