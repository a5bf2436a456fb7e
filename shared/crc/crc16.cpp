#include "shared/crc/crc16.h"

#include "shared/crc/crc16_paths.h"

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ORVANNE_CRC16_CLMUL 1
#include <immintrin.h>
#else
#define ORVANNE_CRC16_CLMUL 0
#endif

namespace Pryd {
namespace {

constexpr unsigned kSlices = 16;

// Entry [k][x]: the register after byte x followed by k zero bytes, starting
// from zero. Row 0 is the classic byte table. Built at compile time, so no
// static object can checksum before the tables exist, whatever the order of
// static initialisation.
struct STables
{
    uint16_t t[kSlices][256];
};

constexpr STables MakeTables()
{
    STables s{};
    for (unsigned i = 0; i < 256; ++i) {
        uint16_t r = static_cast<uint16_t>(i << 8);
        for (int b = 0; b < 8; ++b)
            r = static_cast<uint16_t>((r & 0x8000) ? (r << 1) ^ 0x1021 : (r << 1));
        s.t[0][i] = r;
    }
    for (unsigned k = 1; k < kSlices; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const uint16_t v = s.t[k - 1][i];
            s.t[k][i] = static_cast<uint16_t>((v << 8) ^ s.t[0][v >> 8]);
        }
    }
    return s;
}

constexpr STables kTables = MakeTables();
static_assert(kTables.t[0][1] == 0x1021 && kTables.t[0][2] == 0x2042 && kTables.t[0][3] == 0x3063);
// Byte 0x01 then one zero byte: 0x1021 shifted through eight more steps.
static_assert(kTables.t[1][1] == 0x3331);

} // namespace

namespace Crc16Paths {

uint16_t Bytewise(uint16_t r, const uint8_t* p, size_t n)
{
    const uint16_t* t = kTables.t[0];
    for (size_t i = 0; i < n; ++i)
        r = static_cast<uint16_t>((r << 8) ^ t[((r >> 8) ^ p[i]) & 0xFF]);
    return r;
}

uint16_t Sliced(uint16_t r, const uint8_t* p, size_t n)
{
    // The CRC is linear: the register folds into the first two bytes, and
    // each byte's share is its table entry for the bytes that follow it.
    const auto& t = kTables.t;
    while (n >= kSlices) {
        r = static_cast<uint16_t>(t[15][p[0] ^ (r >> 8)] ^ t[14][p[1] ^ (r & 0xFF)] ^ t[13][p[2]] ^ t[12][p[3]] ^
                                  t[11][p[4]] ^ t[10][p[5]] ^ t[9][p[6]] ^ t[8][p[7]] ^ t[7][p[8]] ^ t[6][p[9]] ^
                                  t[5][p[10]] ^ t[4][p[11]] ^ t[3][p[12]] ^ t[2][p[13]] ^ t[1][p[14]] ^ t[0][p[15]]);
        p += kSlices;
        n -= kSlices;
    }
    return Bytewise(r, p, n);
}

#if ORVANNE_CRC16_CLMUL

namespace {

// x^e mod P (P = x^16 + 0x1021), as the 16 low coefficients.
constexpr uint64_t XPowModP(unsigned e)
{
    uint32_t v = 1;
    for (unsigned i = 0; i < e; ++i) {
        v <<= 1;
        if (v & 0x10000)
            v ^= 0x11021;
    }
    return v;
}

// Bits of a 128-bit block as polynomial coefficients: the first byte in
// memory holds the highest ones, as the CRC reads them.
__attribute__((target("pclmul,ssse3"))) inline __m128i LoadBlock(const uint8_t* p, __m128i swap)
{
    return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), swap);
}

// a * x^D + b, kept to 128 bits without changing the value mod P:
// k holds x^(D+64) mod P in its high half and x^D mod P in its low half.
__attribute__((target("pclmul,ssse3"))) inline __m128i Fold(__m128i a, __m128i k, __m128i b)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x11), _mm_clmulepi64_si128(a, k, 0x00)), b);
}

constexpr uint64_t kX512 = XPowModP(512), kX576 = XPowModP(512 + 64);
constexpr uint64_t kX128 = XPowModP(128), kX192 = XPowModP(128 + 64);

// Both folding paths end here: four 128-bit lanes of consecutive data,
// folded into one, then the whole 16-byte blocks left, then the bytes left.
// The folded block is congruent to everything read so far, so its CRC from
// a zero register is the register after those bytes.
__attribute__((target("pclmul,ssse3"))) uint16_t FinishFolding(const __m128i lanes[4], const uint8_t* p, size_t n)
{
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kX192), static_cast<long long>(kX128));
    __m128i a = Fold(Fold(Fold(lanes[0], k128, lanes[1]), k128, lanes[2]), k128, lanes[3]);
    while (n >= 16) {
        a = Fold(a, k128, LoadBlock(p, swap));
        p += 16;
        n -= 16;
    }
    uint8_t block[16];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), _mm_shuffle_epi8(a, swap));
    return Sliced(Sliced(0, block, sizeof block), p, n);
}

} // namespace

__attribute__((target("pclmul,ssse3"))) uint16_t Clmul(uint16_t r, const uint8_t* p, size_t n)
{
    if (n < 128)
        return Sliced(r, p, n);
    const __m128i swap = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kX576), static_cast<long long>(kX512));

    // The register enters as the top 16 bits of the first block; from there
    // on the data are folded as a plain polynomial, four blocks abreast.
    __m128i a0 = _mm_xor_si128(LoadBlock(p, swap), _mm_insert_epi16(_mm_setzero_si128(), r, 7));
    __m128i a1 = LoadBlock(p + 16, swap);
    __m128i a2 = LoadBlock(p + 32, swap);
    __m128i a3 = LoadBlock(p + 48, swap);
    p += 64;
    n -= 64;
    while (n >= 64) {
        a0 = Fold(a0, k512, LoadBlock(p, swap));
        a1 = Fold(a1, k512, LoadBlock(p + 16, swap));
        a2 = Fold(a2, k512, LoadBlock(p + 32, swap));
        a3 = Fold(a3, k512, LoadBlock(p + 48, swap));
        p += 64;
        n -= 64;
    }
    const __m128i lanes[4] = {a0, a1, a2, a3};
    return FinishFolding(lanes, p, n);
}

bool ClmulAvailable()
{
    // Asked once; __builtin_cpu_init makes the answer valid even during
    // static initialisation.
    static const bool available = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    }();
    return available;
}

namespace {

constexpr uint64_t kX2048 = XPowModP(2048), kX2112 = XPowModP(2048 + 64);

#define ORVANNE_CRC16_WIDE __attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3")))

ORVANNE_CRC16_WIDE inline __m512i LoadWide(const uint8_t* p, __m512i swap)
{
    return _mm512_shuffle_epi8(_mm512_loadu_si512(p), swap);
}

// Fold of every 128-bit lane at once, as Fold does for one.
ORVANNE_CRC16_WIDE inline __m512i FoldWide(__m512i a, __m512i k, __m512i b)
{
    return _mm512_xor_si512(
        _mm512_xor_si512(_mm512_clmulepi64_epi128(a, k, 0x11), _mm512_clmulepi64_epi128(a, k, 0x00)), b);
}

} // namespace

ORVANNE_CRC16_WIDE uint16_t ClmulWide(uint16_t r, const uint8_t* p, size_t n)
{
    if (n < 256)
        return Clmul(r, p, n);
    const __m512i swap =
        _mm512_set_epi64(0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F,
                         0x0001020304050607, 0x08090A0B0C0D0E0F, 0x0001020304050607, 0x08090A0B0C0D0E0F);
    const auto hi2048 = static_cast<long long>(kX2112), lo2048 = static_cast<long long>(kX2048);
    const auto hi512 = static_cast<long long>(kX576), lo512 = static_cast<long long>(kX512);
    const __m512i k2048 = _mm512_set_epi64(hi2048, lo2048, hi2048, lo2048, hi2048, lo2048, hi2048, lo2048);
    const __m512i k512 = _mm512_set_epi64(hi512, lo512, hi512, lo512, hi512, lo512, hi512, lo512);

    // Four 64-byte blocks abreast; each holds four 128-bit lanes of
    // consecutive data, the first lane at the lowest address. The register
    // enters as the top 16 bits of the very first lane.
    const __m512i reg = _mm512_castsi128_si512(_mm_insert_epi16(_mm_setzero_si128(), r, 7));
    __m512i a0 = _mm512_xor_si512(LoadWide(p, swap), reg);
    __m512i a1 = LoadWide(p + 64, swap);
    __m512i a2 = LoadWide(p + 128, swap);
    __m512i a3 = LoadWide(p + 192, swap);
    p += 256;
    n -= 256;
    while (n >= 256) {
        a0 = FoldWide(a0, k2048, LoadWide(p, swap));
        a1 = FoldWide(a1, k2048, LoadWide(p + 64, swap));
        a2 = FoldWide(a2, k2048, LoadWide(p + 128, swap));
        a3 = FoldWide(a3, k2048, LoadWide(p + 192, swap));
        p += 256;
        n -= 256;
    }
    __m512i a = FoldWide(FoldWide(FoldWide(a0, k512, a1), k512, a2), k512, a3);
    while (n >= 64) {
        a = FoldWide(a, k512, LoadWide(p, swap));
        p += 64;
        n -= 64;
    }
    // The four lanes of the last block are 128 bits apart.
    __m128i lanes[4];
    _mm512_storeu_si512(lanes, a);
    return FinishFolding(lanes, p, n);
}

bool ClmulWideAvailable()
{
    static const bool available = [] {
        __builtin_cpu_init();
        return ClmulAvailable() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("vpclmulqdq");
    }();
    return available;
}

#else

uint16_t Clmul(uint16_t r, const uint8_t* p, size_t n)
{
    return Sliced(r, p, n);
}
bool ClmulAvailable()
{
    return false;
}
uint16_t ClmulWide(uint16_t r, const uint8_t* p, size_t n)
{
    return Sliced(r, p, n);
}
bool ClmulWideAvailable()
{
    return false;
}

#endif

} // namespace Crc16Paths

const uint16_t* Crc16Table()
{
    return kTables.t[0];
}

SCRC16& SCRC16::Crc16Update(const void* data, size_t length)
{
    m_reg = 0xFFFF;
    return Crc16Append(data, length);
}

SCRC16& SCRC16::Crc16Append(const void* data, size_t length)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (length >= 1024 && Crc16Paths::ClmulWideAvailable())
        m_reg = Crc16Paths::ClmulWide(m_reg, p, length);
    else if (length >= 128 && Crc16Paths::ClmulAvailable())
        m_reg = Crc16Paths::Clmul(m_reg, p, length);
    else
        m_reg = Crc16Paths::Sliced(m_reg, p, length);
    return *this;
}

} // namespace Pryd
