// Decoding a sheet of the printer data stream into its bitmap, and writing
// it as a PBM file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/stream/stream_parse.h"

namespace tq482::stream {

// Largest sheet decoded by default (uncompressed bytes): far above any paper
// the device takes at 1200 dpi, far below what a hostile header may claim.
inline constexpr uint64_t kMaxSheetBytes = 256u << 20;

// The sheet's bitmap: `height` lines of `lineBytes` bytes, 1 = black. JBIG
// data is the printer's headerless form (one stripe, three-line template,
// typical prediction, AT moved to x-8) and is decoded with libjbig. False
// with a reason when the data does not decode to exactly the page, or the
// page is larger than maxBytes.
bool DecodeSheet(const Sheet& sheet, std::vector<uint8_t>& bits, std::string& error,
                 uint64_t maxBytes = kMaxSheetBytes);

// Number of 1 bits.
uint64_t CountBlack(const std::vector<uint8_t>& bits);

// Writes the decoded sheet as a raw PBM of `width` x `height` (lines cut to
// the width). False with a reason.
bool SaveSheetPbm(const std::filesystem::path& file, const Sheet& sheet,
                  const std::vector<uint8_t>& bits, std::string& error);

}  // namespace tq482::stream
