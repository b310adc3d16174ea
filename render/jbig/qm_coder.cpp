#include "render/jbig/qm_coder.h"

#include <array>

namespace tq482::jbig {
namespace {

// Probability estimation table of T.82 (Qe, next index after an LPS, next
// index after an MPS renormalisation, MPS switch on LPS).
struct Estimate {
    uint16_t qe;
    uint8_t nlps;
    uint8_t nmps;
    uint8_t swtch;
};

constexpr Estimate kEstimates[113] = {
    {0x5A1D, 1, 1, 1},    {0x2586, 14, 2, 0},   {0x1114, 16, 3, 0},   {0x080B, 18, 4, 0},
    {0x03D8, 20, 5, 0},   {0x01DA, 23, 6, 0},   {0x00E5, 25, 7, 0},   {0x006F, 28, 8, 0},
    {0x0036, 30, 9, 0},   {0x001A, 33, 10, 0},  {0x000D, 35, 11, 0},  {0x0006, 9, 12, 0},
    {0x0003, 10, 13, 0},  {0x0001, 12, 13, 0},  {0x5A7F, 15, 15, 1},  {0x3F25, 36, 16, 0},
    {0x2CF2, 38, 17, 0},  {0x207C, 39, 18, 0},  {0x17B9, 40, 19, 0},  {0x1182, 42, 20, 0},
    {0x0CEF, 43, 21, 0},  {0x09A1, 45, 22, 0},  {0x072F, 46, 23, 0},  {0x055C, 48, 24, 0},
    {0x0406, 49, 25, 0},  {0x0303, 51, 26, 0},  {0x0240, 52, 27, 0},  {0x01B1, 54, 28, 0},
    {0x0144, 56, 29, 0},  {0x00F5, 57, 30, 0},  {0x00B7, 59, 31, 0},  {0x008A, 60, 32, 0},
    {0x0068, 62, 33, 0},  {0x004E, 63, 34, 0},  {0x003B, 32, 35, 0},  {0x002C, 33, 9, 0},
    {0x5AE1, 37, 37, 1},  {0x484C, 64, 38, 0},  {0x3A0D, 65, 39, 0},  {0x2EF1, 67, 40, 0},
    {0x261F, 68, 41, 0},  {0x1F33, 69, 42, 0},  {0x19A8, 70, 43, 0},  {0x1518, 72, 44, 0},
    {0x1177, 73, 45, 0},  {0x0E74, 74, 46, 0},  {0x0BFB, 75, 47, 0},  {0x09F8, 77, 48, 0},
    {0x0861, 78, 49, 0},  {0x0706, 79, 50, 0},  {0x05CD, 48, 51, 0},  {0x04DE, 50, 52, 0},
    {0x040F, 50, 53, 0},  {0x0363, 51, 54, 0},  {0x02D4, 52, 55, 0},  {0x025C, 53, 56, 0},
    {0x01F8, 54, 57, 0},  {0x01A4, 55, 58, 0},  {0x0160, 56, 59, 0},  {0x0125, 57, 60, 0},
    {0x00F6, 58, 61, 0},  {0x00CB, 59, 62, 0},  {0x00AB, 61, 63, 0},  {0x008F, 61, 32, 0},
    {0x5B12, 65, 65, 1},  {0x4D04, 80, 66, 0},  {0x412C, 81, 67, 0},  {0x37D8, 82, 68, 0},
    {0x2FE8, 83, 69, 0},  {0x293C, 84, 70, 0},  {0x2379, 86, 71, 0},  {0x1EDF, 87, 72, 0},
    {0x1AA9, 87, 73, 0},  {0x174E, 72, 74, 0},  {0x1424, 72, 75, 0},  {0x119C, 74, 76, 0},
    {0x0F6B, 74, 77, 0},  {0x0D51, 75, 78, 0},  {0x0BB6, 77, 79, 0},  {0x0A40, 77, 48, 0},
    {0x5832, 80, 81, 1},  {0x4D1C, 88, 82, 0},  {0x438E, 89, 83, 0},  {0x3BDD, 90, 84, 0},
    {0x34EE, 91, 85, 0},  {0x2EAE, 92, 86, 0},  {0x299A, 93, 87, 0},  {0x2516, 86, 71, 0},
    {0x5570, 88, 89, 1},  {0x4CA9, 95, 90, 0},  {0x44D9, 96, 91, 0},  {0x3E22, 97, 92, 0},
    {0x3824, 99, 93, 0},  {0x32B4, 99, 94, 0},  {0x2E17, 93, 86, 0},  {0x56A8, 95, 96, 1},
    {0x4F46, 101, 97, 0}, {0x47E5, 102, 98, 0}, {0x41CF, 103, 99, 0}, {0x3C3D, 104, 100, 0},
    {0x375E, 99, 93, 0},  {0x5231, 105, 102, 0}, {0x4C0F, 106, 103, 0}, {0x4639, 107, 104, 0},
    {0x415E, 103, 99, 0}, {0x5627, 105, 106, 1}, {0x50E7, 108, 107, 0}, {0x4B85, 109, 103, 0},
    {0x5597, 110, 109, 0}, {0x504F, 111, 107, 0}, {0x5A10, 110, 111, 1}, {0x5522, 112, 109, 0},
    {0x59EB, 112, 111, 1},
};

constexpr PackedState Pack(unsigned index, unsigned mps) {
    return (PackedState{kEstimates[index].qe} << 16) | (index << 1) | mps;
}

constexpr std::array<PackedState, 256> MakeNext(bool lps) {
    std::array<PackedState, 256> next{};
    for (unsigned index = 0; index < 113; ++index) {
        for (unsigned mps = 0; mps < 2; ++mps) {
            const Estimate& e = kEstimates[index];
            next[index << 1 | mps] =
                lps ? Pack(e.nlps, e.swtch ? 1 - mps : mps) : Pack(e.nmps, mps);
        }
    }
    return next;
}

}  // namespace

constexpr std::array<PackedState, 256> kNextMps = MakeNext(false);
constexpr std::array<PackedState, 256> kNextLps = MakeNext(true);

QmEncoder::QmEncoder(CodeOutput& out) : out_(out) {
    for (PackedState& s : st_) s = Pack(0, 0);
}

// Writes the held-back byte and the stacked 0xFF bytes, with a carry added
// when one has reached them (0xFF + carry = 0x00, carried into BUFFER).
void QmEncoder::ReleaseHeld(bool carry) {
    if (buffer_ >= 0) out_.PutCoded(static_cast<uint8_t>(buffer_ + (carry ? 1 : 0)));
    for (; sc_ > 0; --sc_) out_.PutCoded(carry ? 0x00 : 0xFF);
}

// BYTEOUT: the byte leaving C is held in BUFFER until it is known that no
// carry can reach it; 0xFF bytes are only counted (SC), because a carry would
// turn them into 0x00 and the byte before them into BUFFER + 1.
uint32_t QmEncoder::ByteOut(uint32_t c) {
    uint32_t temp = c >> 19;
    if (temp == 0xFF) {
        ++sc_;
    } else {
        ReleaseHeld(temp > 0xFF);
        buffer_ = static_cast<int>(temp & 0xFF);
    }
    return c & 0x7FFFF;
}

void QmEncoder::Flush() {
    // CLEARBITS: the value in [C, C + A) with the most trailing zero bits.
    uint32_t c = regs_.c;
    uint32_t temp = (c + regs_.a - 1) & 0xFFFF0000;
    c = temp < c ? temp + 0x8000 : temp;
    // FINALWRITES
    c <<= regs_.ct;
    ReleaseHeld(c > 0x7FFFFFF);
    out_.PutCoded(static_cast<uint8_t>(c >> 19));
    out_.PutCoded(static_cast<uint8_t>(c >> 11));
}

}  // namespace tq482::jbig
