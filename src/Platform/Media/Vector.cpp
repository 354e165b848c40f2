/*
 * Kernels over plain float arrays: reductions, elementwise arithmetic, a recursive filter, a
 * correlation and a window. The sums and the peak run eight independent accumulators over whole
 * blocks, fold them into one value, then take the leftover elements singly, so a sum may round
 * differently from a left-to-right loop. No state lasts between calls.
 */
#include "Platform/Media/Vector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace brevant::vec {

namespace {
// Independent lanes let the compiler keep the reductions in vector registers.
constexpr std::size_t lanes = 8;
} // namespace

float maxMagnitude(const float* x, std::size_t n)
{
    float acc[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l) {
            const float a = std::fabs(x[i + l]);
            // A NaN compares false here, so it never becomes the peak.
            acc[l] = a > acc[l] ? a : acc[l];
        }
    float m = 0;
    for (float a : acc)
        m = a > m ? a : m;
    // With n = 19 the blocks cover 0 to 15 and this loop takes 16, 17 and 18.
    for (; i < n; ++i) {
        const float a = std::fabs(x[i]);
        m = a > m ? a : m;
    }
    return m;
}

float meanSquare(const float* x, std::size_t n)
{
    // Without this, 0 / 0 would return NaN.
    if (n == 0)
        return 0;
    return dot(x, x, n) / static_cast<float>(n);
}

float mean(const float* x, std::size_t n)
{
    if (n == 0)
        return 0;
    float acc[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l)
            acc[l] += x[i + l];
    float s = 0;
    for (float a : acc)
        s += a;
    for (; i < n; ++i)
        s += x[i];
    return s / static_cast<float>(n);
}

float dot(const float* a, const float* b, std::size_t n)
{
    float acc[lanes] = {};
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        for (std::size_t l = 0; l < lanes; ++l)
            acc[l] += a[i + l] * b[i + l];
    float s = 0;
    for (float v : acc)
        s += v;
    for (; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

void add(const float* a, const float* b, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] + b[i];
}

void addScalar(const float* a, float s, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] + s;
}

void multiply(const float* a, const float* b, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] * b[i];
}

void multiplyAdd(const float* a, float s, const float* b, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = a[i] * s + b[i];
}

void squaredMagnitudes(const float* re, const float* im, float* out, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        out[i] = re[i] * re[i] + im[i] * im[i];
}

void differenceEquation22(const float* x, const float coefficients[5], float* y, std::size_t n)
{
    const float b0 = coefficients[0], b1 = coefficients[1], b2 = coefficients[2];
    const float a1 = coefficients[3], a2 = coefficients[4];
    // y[1] is the newer history value. Each output needs the two before it, so the loop must run
    // in order.
    float y1 = y[1], y2 = y[0];
    for (std::size_t k = 2; k < n + 2; ++k) {
        const float v = b0 * x[k] + b1 * x[k - 1] + b2 * x[k - 2] - a1 * y1 - a2 * y2;
        y[k] = v;
        y2 = y1;
        y1 = v;
    }
}

void correlate(const float* signal, const float* filter, std::size_t filterLength, float* out, std::size_t outCount)
{
    // The passes add onto out, so it must start at zero and not overlap signal or filter. Signal
    // 1, 2, 3 with filter 10, 1 gives 10, 20 after the first pass and 12, 23 after the second.
    std::fill(out, out + outCount, 0.0f);
    // Tap-major order: each pass is a contiguous multiply-add the compiler vectorises.
    for (std::size_t k = 0; k < filterLength; ++k) {
        const float h = filter[k];
        const float* s = signal + k;
        for (std::size_t i = 0; i < outCount; ++i)
            out[i] += s[i] * h;
    }
}

void hannWindow(float* out, std::size_t n, bool normalised)
{
    // Dividing by n, not n − 1, makes the window periodic: n = 4 at scale 0.5 gives 0, 0.5, 1,
    // 0.5. At 0.8165 the mean square is about 1 for n of 3 or more.
    const double scale = normalised ? 0.8165 : 0.5;
    for (std::size_t k = 0; k < n; ++k)
        out[k] = static_cast<float>(
            scale * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n))));
}

} // namespace brevant::vec
