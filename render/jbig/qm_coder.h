// The QM arithmetic coder of T.82 (encoder side): registers A, C, CT, the
// stacked 0xFF count SC and the held-back byte BUFFER, the 113-state
// probability estimation table, BYTEOUT with carry propagation, 0xFF -> FF 00
// stuffing and the final FLUSH. The image-level encoder (templates, typical
// prediction, marker segments) lives in jbig_encoder.cpp.
#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tq482::jbig {

// Destination of the coded bytes. Bytes go into the caller's buffer while they
// fit; past the capacity nothing is written but the length keeps counting, so
// the caller learns how much room the whole page would have needed. With a
// drain the buffer is a window instead: each time it is full its bytes go to
// the drain and it starts over, so output of any length streams through it.
class CodeOutput {
public:
    // Takes the bytes of a full window (and the rest at Finish); false stops
    // the output (Failed()).
    using Drain = bool (*)(void* context, const uint8_t* data, size_t size);

    CodeOutput(uint8_t* out, size_t capacity) : out_(out), capacity_(capacity) {}
    CodeOutput(uint8_t* window, size_t size, Drain drain, void* context)
        : out_(window), capacity_(size), drain_(drain), context_(context) {}

    // A byte of a marker segment, written as it is.
    void PutRaw(uint8_t b) {
        if (fill_ == capacity_ && drain_) Spill();
        if (fill_ < capacity_) out_[fill_] = b;
        ++fill_;
    }
    // A byte of protected stripe coded data: 0xFF gets the stuffing byte 0x00.
    void PutCoded(uint8_t b) {
        PutRaw(b);
        if (b == 0xFF) PutRaw(0x00);
    }

    size_t Length() const { return spilled_ + fill_; }
    bool Fits() const { return fill_ <= capacity_; }
    // Hands the window's last bytes to the drain; false when any drain failed.
    bool Finish() {
        if (drain_) Spill();
        return !failed_;
    }

private:
    void Spill() {
        if (!failed_ && fill_ > 0 && !drain_(context_, out_, fill_)) failed_ = true;
        spilled_ += fill_;
        fill_ = 0;
    }

    uint8_t* out_;
    size_t capacity_;
    size_t fill_ = 0;     // bytes in the buffer (beyond the capacity: counted only)
    size_t spilled_ = 0;  // bytes already handed to the drain
    Drain drain_ = nullptr;
    void* context_ = nullptr;
    bool failed_ = false;
};

// One probability state per context, packed in 32 bits: bit 0 the MPS value,
// bits 1-7 the state index of the estimation table, bits 16-31 its Qe.
using PackedState = uint32_t;

// Successor of a packed state after an MPS or an LPS renormalisation, indexed
// by the low byte (state index and MPS) of the packed state.
extern const std::array<PackedState, 256> kNextMps;
extern const std::array<PackedState, 256> kNextLps;

inline constexpr unsigned kContexts = 1024;

// The coding registers. Hot loops copy them into a local (Registers()),
// code through the overloads that take them, and hand them back (Store), so
// the compiler can keep A, C and CT in machine registers.
struct QmRegisters {
    uint32_t a = 0x10000;  // interval size
    uint32_t c = 0;        // code register: carry bit 27, output byte bits 19-26
    int ct = 11;           // shifts until the next byte leaves C
};

class QmEncoder {
public:
    // INITENC: every context in state 0 with MPS 0, A = 0x10000, C = 0,
    // CT = 11, no stacked 0xFF bytes, no byte held back.
    explicit QmEncoder(CodeOutput& out);

    // ENCODE: codes decision pix (0 or 1) in context cx (< kContexts).
    void Encode(unsigned cx, unsigned pix) { Encode(regs_, cx, pix); }
    // Codes n decisions of value pix in context cx; the same result as n calls
    // of Encode, but a stretch of MPS decisions that does not renormalise is
    // taken in one subtraction.
    void EncodeRun(unsigned cx, unsigned pix, uint32_t n) { EncodeRun(regs_, cx, pix, n); }

    QmRegisters Registers() const { return regs_; }
    void Store(const QmRegisters& r) { regs_ = r; }

    void Encode(QmRegisters& r, unsigned cx, unsigned pix) {
        PackedState s = st_[cx];
        uint32_t qe = s >> 16;
        r.a -= qe;
        if (pix == (s & 1)) {
            if (r.a >= 0x8000) return;  // CODEMPS without renormalisation
            if (r.a < qe) {             // conditional exchange
                r.c += r.a;
                r.a = qe;
            }
            st_[cx] = kNextMps[s & 0xFF];
        } else {
            if (r.a >= qe) {  // CODELPS
                r.c += r.a;
                r.a = qe;
            }
            st_[cx] = kNextLps[s & 0xFF];
        }
        Renormalise(r);
    }

    void EncodeRun(QmRegisters& r, unsigned cx, unsigned pix, uint32_t n) {
        while (n > 0) {
            PackedState s = st_[cx];
            if (pix != (s & 1)) {
                Encode(r, cx, pix);
                --n;
                continue;
            }
            // Between decisions A >= 0x8000: this many MPS decisions leave it there.
            uint32_t qe = s >> 16;
            uint32_t room = r.a - 0x8000;
            if (uint64_t{n} * qe <= room) {
                r.a -= n * qe;
                return;
            }
            uint32_t quiet = room / qe;
            r.a -= quiet * qe;
            n -= quiet;
            Encode(r, cx, pix);  // renormalises
            --n;
        }
    }

    // FLUSH: CLEARBITS and FINALWRITES.
    void Flush();

private:
    // RENORME: doubles A and C until A reaches 0x8000, handing a byte to
    // BYTEOUT every eight shifts; the shifts are taken several at a time.
    void Renormalise(QmRegisters& r) {
        int shift = std::countl_zero(r.a) - 16;
        while (shift >= r.ct) {
            r.a <<= r.ct;
            r.c = ByteOut(r.c << r.ct);
            shift -= r.ct;
            r.ct = 8;
        }
        r.a <<= shift;
        r.c <<= shift;
        r.ct -= shift;
    }
    // BYTEOUT: takes the byte out of C and returns what remains of C.
    uint32_t ByteOut(uint32_t c);
    void ReleaseHeld(bool carry);

    CodeOutput& out_;
    QmRegisters regs_;
    uint32_t sc_ = 0;     // stacked 0xFF bytes
    int buffer_ = -1;     // byte held back for a possible carry; -1 = none yet
    PackedState st_[kContexts];
};

}  // namespace tq482::jbig
