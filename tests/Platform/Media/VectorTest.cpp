/*
 * Compares the vec functions with plain scalar loops, mostly kept in double precision, on
 * repeatable random input. The reductions and element-wise operations run over a range of lengths,
 * while the recursive filter, correlation and window have tests of their own that fix how history,
 * overlap and scaling are laid out.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "Platform/Media/Vector.h"

namespace brevant {
namespace {

// The fixed seed gives the same values on each run, and different seeds keep the two operands of a
// test unrelated.
std::vector<float> randomVector(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> d(-2.0f, 2.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = d(generator);
    return v;
}

// Lengths around the unrolled lane count catch tail handling faults.
class VectorReductions : public ::testing::TestWithParam<std::size_t> {};

TEST_P(VectorReductions, MatchDoublePrecisionReference)
{
    const std::size_t n = GetParam();
    const auto a = randomVector(n, 1);
    const auto b = randomVector(n, 2);
    double maxMag = 0, sumSq = 0, sum = 0, dot = 0;
    for (std::size_t i = 0; i < n; ++i) {
        maxMag = std::max(maxMag, std::fabs(double(a[i])));
        sumSq += double(a[i]) * a[i];
        sum += a[i];
        dot += double(a[i]) * b[i];
    }
    // Avoids dividing by zero for the empty vector, whose mean and mean square must be 0.
    const double count = n ? double(n) : 1.0;
    // Compared exactly, because picking a largest magnitude involves no rounding, unlike the sums
    // below.
    EXPECT_EQ(vec::maxMagnitude(a.data(), n), float(maxMag));
    EXPECT_NEAR(vec::meanSquare(a.data(), n), n ? sumSq / count : 0.0, 1e-5);
    EXPECT_NEAR(vec::mean(a.data(), n), n ? sum / count : 0.0, 1e-5);
    EXPECT_NEAR(vec::dot(a.data(), b.data(), n), dot, 1e-3);

    std::vector<float> out(n);
    vec::multiplyAdd(a.data(), 0.5f, b.data(), out.data(), n);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(out[i], a[i] * 0.5f + b[i]);
    vec::multiply(a.data(), b.data(), out.data(), n);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(out[i], a[i] * b[i]);
    vec::add(a.data(), b.data(), out.data(), n);
    // Input and output are the same array here, so addScalar has to work in place.
    vec::addScalar(out.data(), 1.0f, out.data(), n);
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_FLOAT_EQ(out[i], a[i] + b[i] + 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Lengths, VectorReductions, ::testing::Values(0, 1, 7, 8, 9, 17, 1001));

TEST(Vector, MaxMagnitudeFindsNegativePeakInTail)
{
    std::vector<float> v(19, 0.25f);
    // The peak is the last element and negative, so it is missed if the tail is skipped or the
    // sign is not dropped.
    v[18] = -0.9f;
    EXPECT_EQ(vec::maxMagnitude(v.data(), v.size()), 0.9f);
}

TEST(Vector, DifferenceEquationUsesTheGivenHistory)
{
    const float c[5] = {0.5f, -0.25f, 0.125f, -0.4f, 0.1f};
    const auto x = randomVector(66, 3);
    std::vector<float> y(66, 0.0f);
    // The first two outputs are history that the caller supplies. The 64 new values go to y[2]
    // through y[65], and x likewise starts with two earlier samples.
    y[0] = 0.3f;
    y[1] = -0.2f;
    vec::differenceEquation22(x.data(), c, y.data(), 64);
    double y2 = 0.3, y1 = -0.2;
    for (std::size_t k = 2; k < 66; ++k) {
        // The two feedback coefficients are subtracted. The reference feeds back its own double
        // results, so an error that builds up in the float version would show.
        const double v =
            c[0] * double(x[k]) + c[1] * double(x[k - 1]) + c[2] * double(x[k - 2]) - c[3] * y1 - c[4] * y2;
        ASSERT_NEAR(y[k], v, 1e-5) << k;
        y2 = y1;
        y1 = v;
    }
}

TEST(Vector, CorrelationGivesOneOutputPerFullOverlap)
{
    const auto signal = randomVector(40, 4);
    const auto filter = randomVector(12, 5);
    // 40 samples and a filter of 12 overlap fully at 40 - 12 + 1 = 29 positions. The filter is not
    // reversed, as it would be in a convolution.
    std::vector<float> out(29);
    vec::correlate(signal.data(), filter.data(), 12, out.data(), out.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        double s = 0;
        for (std::size_t k = 0; k < 12; ++k)
            s += double(signal[i + k]) * filter[k];
        ASSERT_NEAR(out[i], s, 1e-5);
    }
}

TEST(Vector, NormalisedHannWindow)
{
    std::vector<float> w(1024);
    vec::hannWindow(w.data(), w.size(), true);
    EXPECT_EQ(w[0], 0.0f);
    // A quarter of the way in, the window is at half its peak. The peak of 1.633 is the square
    // root of 8/3, which brings the window's mean square from 3/8 to 1.
    EXPECT_FLOAT_EQ(w[256], 0.8165f);
    EXPECT_FLOAT_EQ(w[512], 1.633f);
    EXPECT_FLOAT_EQ(w[1], w[1023]); // periodic, symmetric about n/2
    vec::hannWindow(w.data(), w.size(), false);
    EXPECT_FLOAT_EQ(w[512], 1.0f);
}

} // namespace
} // namespace brevant
