#pragma once

#include <cstddef>
#include <memory>

namespace brevant {

// A forward radix-2 real FFT of 2^log2n points with packed output: for n points, n/2 complex
// values where bin 0 holds 2·DC in its real part and 2·Nyquist in its imaginary part, and bins
// 1 ... n/2−1 hold twice the mathematical DFT Σ x[k]·e^(−2πi·bin·k/n). One setup serves any
// number of threads at once, each with its own Work.
class RealFft {
public:
    // Scratch arrays of one thread.
    class Work {
    public:
        explicit Work(const RealFft& fft);
        ~Work();
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        // The n real input samples to fill before transform().
        float* input() { return input_; }

    private:
        friend class RealFft;
        float* input_ = nullptr;
        void* output_ = nullptr; // n/2 + 1 complex values
    };

    // None when the size is out of range (log2n 1 ... 24) or the setup cannot be made.
    static std::shared_ptr<const RealFft> create(int log2n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t size() const { return size_; }

    // Transforms work.input() into packed halves realp[n/2], imagp[n/2].
    void forward(Work& work, float* realp, float* imagp) const;
    // Squared magnitudes of the packed output: power[n/2], power[0] = (2·DC)² + (2·Nyquist)².
    void forwardPower(Work& work, float* power) const;

private:
    RealFft() = default;
    void execute(Work& work) const;

    std::size_t size_ = 0;
    void* plan_ = nullptr;
};

} // namespace brevant
