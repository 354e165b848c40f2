/*
 * Runs forward real FFTs in single precision through FFTW. create() plans once for a power-of-two
 * size; both public transforms then call execute(), which fills the output array of the Work, and
 * repack its n/2 + 1 complex bins into n/2 slots, doubling the values. The plan is shared between
 * callers while the samples stay in the Work, so a Work must be built from an FFT of the same
 * size.
 */
#include "Platform/Media/Fft.h"

#include <fftw3.h>

#include <mutex>
#include <new>

namespace brevant {

namespace {
// FFTW's planner is not thread-safe; executing a finished plan is.
std::mutex& plannerMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

RealFft::Work::Work(const RealFft& fft)
{
    input_ = fftwf_alloc_real(fft.size_);
    output_ = fftwf_alloc_complex(fft.size_ / 2 + 1);
    if (!input_ || !output_) {
        // The destructor does not run when a constructor throws, so whichever array was obtained
        // is freed here.
        fftwf_free(input_);
        fftwf_free(output_);
        throw std::bad_alloc();
    }
}

RealFft::Work::~Work()
{
    fftwf_free(input_);
    fftwf_free(output_);
}

std::shared_ptr<const RealFft> RealFft::create(int log2n)
{
    if (log2n < 1 || log2n > 24)
        return nullptr;
    const std::size_t n = std::size_t{1} << log2n;
    std::shared_ptr<RealFft> fft(new RealFft());
    fft->size_ = n;
    // Planned on arrays from the FFTW allocator, so every Work (allocated the same way) has the
    // alignment the plan expects.
    float* in = fftwf_alloc_real(n);
    fftwf_complex* out = fftwf_alloc_complex(n / 2 + 1);
    if (!in || !out) {
        fftwf_free(in);
        fftwf_free(out);
        return nullptr;
    }
    {
        const std::lock_guard lock(plannerMutex());
        fft->plan_ = fftwf_plan_dft_r2c_1d(static_cast<int>(n), in, out, FFTW_ESTIMATE);
    }
    // The plan can outlive these arrays because execute() passes it the arrays of a Work instead.
    fftwf_free(in);
    fftwf_free(out);
    if (!fft->plan_)
        return nullptr;
    return fft;
}

RealFft::~RealFft()
{
    if (plan_) {
        const std::lock_guard lock(plannerMutex());
        fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
    }
}

void RealFft::execute(Work& work) const
{
    fftwf_execute_dft_r2c(static_cast<fftwf_plan>(plan_), work.input_, static_cast<fftwf_complex*>(work.output_));
}

void RealFft::forward(Work& work, float* realp, float* imagp) const
{
    execute(work);
    const auto* out = static_cast<const fftwf_complex*>(work.output_);
    const std::size_t half = size_ / 2;
    // For real input, DC and Nyquist have no imaginary part, so both fit in slot 0. With n = 8,
    // out has bins 0 to 4: out[4] goes to imagp[0] and bins 1 to 3 fill the rest.
    realp[0] = 2.0f * out[0][0];
    imagp[0] = 2.0f * out[half][0];
    for (std::size_t k = 1; k < half; ++k) {
        realp[k] = 2.0f * out[k][0];
        imagp[k] = 2.0f * out[k][1];
    }
}

void RealFft::forwardPower(Work& work, float* power) const
{
    execute(work);
    const auto* out = static_cast<const fftwf_complex*>(work.output_);
    const std::size_t half = size_ / 2;
    const float dc = 2.0f * out[0][0];
    const float nyquist = 2.0f * out[half][0];
    power[0] = dc * dc + nyquist * nyquist;
    for (std::size_t k = 1; k < half; ++k) {
        const float re = 2.0f * out[k][0];
        const float im = 2.0f * out[k][1];
        power[k] = re * re + im * im;
    }
}

} // namespace brevant
