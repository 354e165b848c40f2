/*
 * Checks RealFft against values worked out independently: a direct double-precision sum, the known
 * spectrum of a pure cosine, and a result computed earlier on one thread. In each transform test
 * the samples go into the input of a Work made from the setup, and forward() or forwardPower()
 * then writes 512 bins for 1024 samples. The setup is shared and const, while each user of it
 * needs a Work of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "Platform/Media/Fft.h"

namespace brevant {
namespace {

std::complex<double> dft(const std::vector<float>& x, std::size_t k)
{
    // Sums one bin directly in double precision, so the reference doesn't share the rounding of
    // the float transform under test.
    std::complex<double> s;
    for (std::size_t n = 0; n < x.size(); ++n)
        s += double(x[n]) * std::polar(1.0, -2 * std::numbers::pi * double(k * n) / double(x.size()));
    return s;
}

TEST(RealFft, PackedOutputIsTwiceTheDftWithDcAndNyquistInBinZero)
{
    // The argument is the base-two logarithm of the length, so 10 gives 1024 samples.
    const auto fft = RealFft::create(10);
    ASSERT_TRUE(fft);
    ASSERT_EQ(fft->size(), 1024u);
    std::mt19937 generator(11);
    std::uniform_real_distribution<float> d(-1, 1);
    std::vector<float> x(1024);
    for (float& v : x)
        v = d(generator) + 0.3f; // a DC offset
    RealFft::Work work(*fft);
    std::copy(x.begin(), x.end(), work.input());
    std::vector<float> re(512), im(512), power(512);
    fft->forward(work, re.data(), im.data());
    EXPECT_NEAR(re[0], 2 * dft(x, 0).real(), 1e-2);
    // For real input the bins at 0 and N/2 have no imaginary part, so the N/2 value fits in im[0]
    // and 513 bins pack into 512 slots.
    EXPECT_NEAR(im[0], 2 * dft(x, 512).real(), 1e-2);
    for (std::size_t k : {1u, 2u, 100u, 255u, 511u}) {
        const auto expected = 2.0 * dft(x, k);
        EXPECT_NEAR(re[k], expected.real(), 1e-2) << k;
        EXPECT_NEAR(im[k], expected.imag(), 1e-2) << k;
    }
    // Filled again so that the second transform doesn't depend on what forward() left in the
    // input.
    std::copy(x.begin(), x.end(), work.input());
    fft->forwardPower(work, power.data());
    // The tolerance grows with the power, since float error scales with the value. Bin 0 is
    // included, so its power is the sum of the squares of both packed values.
    for (std::size_t k = 0; k < 512; ++k)
        ASSERT_NEAR(power[k], re[k] * re[k] + im[k] * im[k], 1e-3 * (1 + power[k])) << k;
}

TEST(RealFft, SineLandsInItsBinAtTwiceItsHalfAmplitudeTimesN)
{
    const auto fft = RealFft::create(10);
    RealFft::Work work(*fft);
    for (std::size_t n = 0; n < 1024; ++n)
        work.input()[n] = float(std::cos(2 * std::numbers::pi * 32 * double(n) / 1024));
    std::vector<float> re(512), im(512);
    fft->forward(work, re.data(), im.data());
    EXPECT_NEAR(re[32], 1024.0f, 1e-2); // 2 × (N/2)
    // The cosine makes exactly 32 cycles in the window, so nothing leaks into the neighbouring
    // bin.
    EXPECT_NEAR(std::hypot(re[31], im[31]), 0.0f, 1e-2);
}

TEST(RealFft, OneSetupServesSeveralThreads)
{
    const auto fft = RealFft::create(10);
    std::vector<float> expected(512);
    {
        RealFft::Work work(*fft);
        for (std::size_t n = 0; n < 1024; ++n)
            work.input()[n] = float(n % 7);
        fft->forwardPower(work, expected.data());
    }
    std::vector<std::jthread> threads;
    // Each thread writes only its own element, so the counts need no lock.
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            RealFft::Work work(*fft);
            std::vector<float> power(512);
            for (int round = 0; round < 200; ++round) {
                for (std::size_t n = 0; n < 1024; ++n)
                    work.input()[n] = float(n % 7);
                fft->forwardPower(work, power.data());
                // The comparison is exact: the same input through the same setup must give
                // identical floats, and a difference adds one.
                mismatches[t] += power != expected;
            }
        });
    // Destroying a jthread joins it, so the counts are final before they are read below.
    threads.clear();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

TEST(RealFft, RefusesSizesOutOfRange)
{
    EXPECT_FALSE(RealFft::create(0));
    EXPECT_FALSE(RealFft::create(25));
    EXPECT_TRUE(RealFft::create(1));
}

} // namespace
} // namespace brevant
