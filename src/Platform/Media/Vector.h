#pragma once

#include <cstddef>

// Vector routines on 32-bit floats with a stride of 1, as the meters and the analyses use them.
// Plain loops written so the compiler can vectorise them; summation order is ours.
namespace brevant::vec {

// Largest |x[i]|; 0 for an empty vector.
float maxMagnitude(const float* x, std::size_t n);
// Mean of x[i]²; 0 for an empty vector.
float meanSquare(const float* x, std::size_t n);
// Mean of x[i]; 0 for an empty vector.
float mean(const float* x, std::size_t n);
// Σ a[i]·b[i].
float dot(const float* a, const float* b, std::size_t n);
// out[i] = a[i] + b[i]. out may alias a or b.
void add(const float* a, const float* b, float* out, std::size_t n);
// out[i] = a[i] + s. out may alias a.
void addScalar(const float* a, float s, float* out, std::size_t n);
// out[i] = a[i] · b[i]. out may alias a or b.
void multiply(const float* a, const float* b, float* out, std::size_t n);
// out[i] = a[i] · s + b[i]. out may alias a or b.
void multiplyAdd(const float* a, float s, const float* b, float* out, std::size_t n);
// out[i] = re[i]² + im[i]².
void squaredMagnitudes(const float* re, const float* im, float* out, std::size_t n);

// Two-pole two-zero difference equation over n outputs:
// y[k] = b0·x[k] + b1·x[k−1] + b2·x[k−2] − a1·y[k−1] − a2·y[k−2] for k = 2 ... n+1.
// x and y hold n + 2 values; x[0], x[1], y[0], y[1] are the history. coefficients = b0 b1 b2 a1 a2.
void differenceEquation22(const float* x, const float coefficients[5], float* y, std::size_t n);

// Correlation: out[i] = Σ_{k<filterLength} signal[i + k] · filter[k] for i < outCount.
// signal must hold outCount + filterLength − 1 values.
void correlate(const float* signal, const float* filter, std::size_t filterLength, float* out, std::size_t outCount);

// Hann window of n points: 0.5·(1 − cos(2πk/n)), or 0.8165·(1 − cos(2πk/n)) when normalised.
void hannWindow(float* out, std::size_t n, bool normalised);

} // namespace brevant::vec
