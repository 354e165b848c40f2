#pragma once

#include <QRgb>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Premultiplied pixels blended with the very rounding of Qt's raster engine, so pixels blended
// here match pixels Qt blends.
namespace brevant::pixel {

// A channel-wise multiply of a premultiplied pixel by a / 255.
inline quint32 byteMul(quint32 x, quint32 a)
{
    quint32 t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = (x + ((x >> 8) & 0xff00ff) + 0x800080);
    x &= 0xff00ff00;
    return x | t;
}

// One source pixel over another.
inline void over(quint32 source, quint32& dest)
{
    const quint32 alpha = qAlpha(source);
    if (alpha == 255)
        dest = source;
    else if (alpha != 0)
        dest = source + byteMul(dest, 255 - alpha);
}

// Four source pixels over four.
inline void overFour(const quint32* source, quint32* dest)
{
#if defined(__SSE2__)
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dest));
    const __m128i mask = _mm_set1_epi32(0x00ff00ff);
    const __m128i half = _mm_set1_epi16(0x80);
    __m128i keep = _mm_srli_epi32(s, 24);
    keep = _mm_sub_epi16(_mm_set1_epi16(255), _mm_or_si128(keep, _mm_slli_epi32(keep, 16)));
    __m128i rb = _mm_mullo_epi16(_mm_and_si128(d, mask), keep);
    __m128i ag = _mm_mullo_epi16(_mm_srli_epi16(d, 8), keep);
    rb = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(rb, _mm_srli_epi16(rb, 8)), half), 8);
    ag = _mm_andnot_si128(mask, _mm_add_epi16(_mm_add_epi16(ag, _mm_srli_epi16(ag, 8)), half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest), _mm_add_epi32(s, _mm_or_si128(rb, ag)));
#else
    for (int i = 0; i < 4; ++i)
        over(source[i], dest[i]);
#endif
}

// Source pixels [from, to) over a row's, both indexed by the same column.
inline void overRun(const quint32* source, quint32* row, int from, int to)
{
    int x = from;
    for (; x + 4 <= to; x += 4)
        overFour(source + x, row + x);
    for (; x < to; ++x)
        over(source[x], row[x]);
}

} // namespace brevant::pixel
