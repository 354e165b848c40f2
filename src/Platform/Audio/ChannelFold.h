#pragma once

namespace brevant {

// The widest audio any node of the graph carries.
inline constexpr int kMaxGraphChannels = 8;

// Adds (or writes, when `add` is false) `frames` samples of `inChannels` planes into
// `outChannels` planes, scaled by `gain`. Equal widths copy channel by channel; one channel
// feeds every output; several channels folded into one are averaged, so that a fold never
// rises above the loudest channel; other widths copy the channels they share and leave the rest.
void foldChannels(const float* const* in, int inChannels, float* const* out, int outChannels, int frames, float gain,
                  bool add) noexcept;

} // namespace brevant
