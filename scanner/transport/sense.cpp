/*
 * Turns a device's sense data into the driver's status byte and detail code through two tables: a
 * row per sense key, then an optional override by an exact ASC/ASCQ match.
 */
#include "scanner/transport/sense.h"

#include <array>
#include <optional>

#include "scanner/transport/cobalt_trace.h"

namespace tq482::scanner {
namespace {

// final: the key's codes stand and the ASC table is not consulted (keys 2, 8 and 11).
struct KeyRow {
    uint8_t by;
    uint32_t dw;
    bool final;
};

// Indexed by sense key 0..15.
constexpr std::array<KeyRow, 16> kKeyRows{{
    {0x00, 0, false},     // 0 no sense
    {0x7B, 2999, false},  // 1 recovered error
    {0xA2, 2001, true},   // 2 not ready
    {0x67, 2013, false},  // 3 medium error
    {0x73, 2008, false},  // 4 hardware error
    {0x74, 2005, false},  // 5 illegal request
    {0x00, 0, false},     // 6 unit attention
    {0x7B, 2999, false},  // 7 data protect
    {0xA2, 2001, true},   // 8 blank check
    {0x7B, 2999, false},  // 9
    {0x7B, 2999, false},  // 10
    {0x9F, 2010, true},   // 11 aborted command
    {0x7B, 2999, false},  // 12
    {0x7B, 2999, false},  // 13
    {0x7B, 2999, false},  // 14
    {0x7B, 2999, false},  // 15
}};

// One exact ASC/ASCQ pair; each code it holds replaces the key's, an empty one leaves it.
struct AscRow {
    uint8_t asc;
    uint8_t ascq;
    std::optional<uint8_t> by;   // nullopt: keep the sense key's value
    std::optional<uint32_t> dw;  // nullopt: keep the sense key's value
};

constexpr std::nullopt_t kKeep = std::nullopt;

// Searched in order; no ASC/ASCQ pair appears twice, so the order does not change the result.
const AscRow kAscRows[] = {
    {0x00, 0x00, 0x7B, 2999}, {0x00, 0x06, 0xA3, 2023}, {0x15, 0x01, 0x72, 2999},
    {0x15, 0x02, 0xBC, 3001}, {0x15, 0x03, 0xBD, 3002}, {0x15, 0x04, 0xB3, kKeep},
    {0x1A, 0x00, 0x97, 2005}, {0x20, 0x00, 0x74, 2005}, {0x24, 0x00, 0x75, 2005},
    {0x25, 0x00, 0x76, 2005}, {0x26, 0x00, 0x77, 2005}, {0x26, 0x01, 0x76, 2005},
    {0x26, 0x02, 0x77, 2005}, {0x29, 0x00, 0x00, 0},    {0x2C, 0x00, 0x78, 2005},
    {0x2F, 0x00, 0x82, 2018}, {0x3D, 0x00, 0x79, 2999}, {0x43, 0x00, 0x79, 2999},
    {0x44, 0x00, 0x6D, 2999}, {0x44, 0x01, 0xBE, kKeep}, {0x44, 0x02, 0xBF, 3003},
    {0x44, 0x03, kKeep, 3004}, {0x47, 0x00, 0xAE, 2999}, {0x49, 0x00, 0x79, 2999},
    {0x60, 0x00, 0xB2, 2007}, {0x60, 0x01, 0xC0, 3005}, {0x60, 0x02, 0xC1, 3006},
    {0x62, 0x00, 0x73, 2021}, {0x80, 0x01, 0x67, 2013}, {0x80, 0x02, 0x68, 2014},
    {0x80, 0x03, 0x69, 2015}, {0x80, 0x04, 0xB8, 2022}, {0x80, 0x05, 0xBB, 3101},
    {0x80, 0x06, 0x6C, 2017}, {0x80, 0x07, kKeep, 3007}, {0xA0, 0x01, 0x73, 115},
};

}  // namespace

MappedSense MapSenseData(const ZN_SenseData& sense) {
    // Masking keeps the index within 0..15, so any ILI byte selects a row.
    const uint8_t key = sense.ILI & 0x0F;
    CobaltTrace("Sense data, ZN_SenseData.SenseKey = %d\n", key);
    CobaltTrace("Sense data, ZN_SenseData.ASC = %d\n", sense.ASC);
    CobaltTrace("Sense data, ZN_SenseData.ASCQ = %d\n", sense.ASCQ);
    const KeyRow& k = kKeyRows[key];
    MappedSense m{k.by, k.dw};
    if (k.final) return m;
    // The first matching row wins; with no match both codes stay as the key row set them. Key 3
    // with ASC 0x44, ASCQ 0x01 gives 0xBE with detail 2013 kept; key 2 gives 0xA2/2001 whatever
    // the ASC.
    for (const AscRow& row : kAscRows) {
        if (row.asc != sense.ASC || row.ascq != sense.ASCQ) continue;
        if (row.by) m.byErrorCode = *row.by;
        if (row.dw) m.dwErrorCode = *row.dw;
        break;
    }
    return m;
}

}  // namespace tq482::scanner
