/*
 * Runs each calibration and correction operation as a short series of ReadData10 and SendData10
 * transactions on the transport, while the imageproc helpers do the coding of the records. When a
 * transaction fails, the function returns false at once and the transaction's own status stays in
 * place. Only argument checks and allocation failures set a status here, through Fail.
 * CalibrationState carries the scanner state kept between calls: SendRawDataControl stores the
 * record that ShadingCalibration later turns into a capture block and a position step.
 * GetRawDataInfo also writes the raw photo-response data to a file, and a failed write does not
 * fail the analysis.
 */
#include "scanner/calibration/calibration.h"

#include <array>
#include <cstring>
#include <fstream>
#include <new>
#include <vector>

#include "platform/locations/locations.h"
#include "platform/registry/registry.h"
#include "scanner/imageproc/shading.h"
#include "scanner/transport/command_block.h"
#include "scanner/transport/nvram_access.h"

namespace tq482::scanner::calibration {

namespace ip = imageproc;

namespace {

// Reads or blocks larger than this fail with 151 before any transaction is made.
constexpr uint32_t kMaxRead10 = 0xFFFFFF;  // 24-bit transfer length

// Records the status on the transport and returns false, so a caller can fail in a single return
// statement.
bool Fail(UsbDataIo& io, uint8_t status) {
    io.SetStatus(status);
    return false;
}

}  // namespace

bool DoCalibration(UsbDataIo& io, uint32_t deviceImageMode, uint16_t defaultTarget) {
    std::array<uint8_t, ip::kShadingFormatSize> raw{};
    // A failed read returns without Fail, because the transaction has already left its own status.
    if (io.ReadData10(ip::kDtShadingFormat, raw.size(), 0, raw.data()) != 0) return false;
    const ip::ShadingFormat f = ip::ParseShadingFormat(raw);
    // A format in the done mode needs no tables, so nothing more is read or sent.
    if (f.mode == ip::kShadingModeDone) return true;
    ip::ShadingLayout l;
    if (!ip::PlanShading(f, deviceImageMode, l)) return Fail(io, kStatusBadArgument);
    try {
        // The dark buffer stays empty unless the format asks for dark lines, and in that case
        // BuildShadingTables receives an empty vector.
        std::vector<uint8_t> dark, white(l.rawBytes);
        if (f.flags & ip::kShadingDarkLines) {
            dark.resize(l.rawBytes);
            if (io.ReadData10(ip::kDtDark, l.rawBytes, 0, dark.data()) != 0) return false;
        }
        const uint8_t whiteType = l.colour ? ip::kDtWhiteColour : ip::kDtWhiteMono;
        if (io.ReadData10(whiteType, l.rawBytes, 0, white.data()) != 0) return false;
        // Each table is sent under its own qualifier, in the order built. The first failed send
        // stops the rest, so the tables sent before it are already on the device.
        for (const ip::ShadingSend& s : ip::BuildShadingTables(f, l, dark, white, defaultTarget))
            if (io.SendData10(ip::kDtShadingTable, s.qualifier, s.data.size(), s.data.data()) != 0) return false;
    } catch (const std::bad_alloc&) {
        // A bad_alloc from either line buffer or from building the tables ends here with 127.
        return Fail(io, kStatusNoMemory);
    }
    return true;
}

void SendRawDataControl(CalibrationState& state, const uint8_t record[33]) {
    // Copies all 33 bytes of the record. The stored copy is what later ShadingCalibration calls
    // read.
    std::memcpy(state.rawControl.data(), record, state.rawControl.size());
}

bool ShadingCalibration(UsbDataIo& io, CalibrationState& state, uint8_t b) {
    const int32_t position = ip::PositionOf(state.rawControl);
    // The step is taken in 64 bits, so the difference of two 32-bit positions cannot overflow. For
    // example, a stored position of 100 after 250 gives -150, which becomes a block with the sign
    // bit set and magnitude 150.
    const auto block = ip::PositionBlock(int64_t{position} - state.lastPosition);
    if (!block) return Fail(io, kStatusBadArgument);
    const auto capture = ip::CaptureBlockFrom(state.rawControl, b);
    if (io.SendData10(ip::kDtCapture, 0, capture.size(), capture.data()) != 0) return false;
    state.lastPosition = position;
    return io.SendData10(ip::kDtPosition, 0, block->size(), block->data()) == 0;
}

std::filesystem::path PrnuFolder() {
    platform::RegKey key;
    std::string dir;
    // The registry folder is used only when the key opens, SAVEPATH reads back non-empty and its
    // mapped path is non-empty. In every other case the Windows folder is returned.
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Pellwood\\TWAIN", key) ==
            platform::RegStatus::Ok &&
        key.GetString("SAVEPATH", dir) == platform::RegStatus::Ok && !dir.empty()) {
        // A Windows-style folder maps under the state root; a POSIX one is taken as is.
        std::filesystem::path p = dir.front() == '/' ? std::filesystem::path(dir) : platform::MapWindowsPath(dir);
        if (!p.empty()) return p;
    }
    return platform::Locate(platform::Location::WindowsDir);
}

bool GetRawDataInfo(UsbDataIo& io, ip::RawDataInfo& out) {
    // The fixed capture block goes first. The format and firmware status are read after it, and
    // they size the raw read.
    const auto capture = ip::AnalysisCaptureBlock();
    if (io.SendData10(ip::kDtCapture, 0, capture.size(), capture.data()) != 0) return false;
    std::array<uint8_t, 32> fmt{};
    if (io.ReadData10(ip::kDtCaliFormat, fmt.size(), 0, fmt.data()) != 0) return false;
    const ip::CaliFormat f = ip::ParseCaliFormat(fmt);
    std::array<uint8_t, 8> status{};
    if (io.ReadData10(ip::kDtFirmwareStatus, status.size(), 0, status.data()) != 0) return false;
    const size_t length = ip::RawCalibrationBytes(f);
    // The size check comes before the allocation, so a length beyond the 24-bit field never
    // allocates.
    if (length > kMaxRead10) return Fail(io, kStatusBadArgument);
    std::vector<uint8_t> data;
    try {
        data.resize(length);
    } catch (const std::bad_alloc&) {
        return Fail(io, kStatusNoMemory);
    }
    if (io.ReadData10(ip::kDtRawCalibration, length, 0, data.data()) != 0) return false;

    // The file is a by-product for service tools: failing to write it does
    // not fail the analysis. Written beside and renamed, so it is replaced whole.
    const std::filesystem::path dir = PrnuFolder();
    if (!dir.empty()) {
        std::error_code ec;
        // The error_code overloads keep create_directories and rename from throwing, so a
        // file-system failure cannot escape the analysis.
        std::filesystem::create_directories(dir, ec);
        const auto tmp = dir / (std::string(ip::kPrnuFileName) + ".tmp");
        {
            // The stream closes at the end of this block, so the temporary file is flushed before
            // the rename.
            std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
            const auto header = ip::PrnuHeader(f);
            file.write(reinterpret_cast<const char*>(header.data()), header.size());
            file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
        }
        std::filesystem::rename(tmp, dir / ip::kPrnuFileName, ec);
    }
    // The analysis runs on the data read, whether or not the file was written, starting at the
    // sample derived from the firmware status.
    out = ip::AnalyseRawData(f, ip::FirstAnalysedSample(status), data);
    return true;
}

bool ReadCaliFormat(UsbDataIo& io, uint8_t out[32]) {
    return io.ReadData10(ip::kDtCaliFormat, 32, 0, out) == 0;
}

bool ReadPRNURaw(UsbDataIo& io, void* buffer, uint32_t& length) {
    // length is only read, never changed. A null buffer fails with 151 without any transaction.
    if (!buffer || length > kMaxRead10) return Fail(io, kStatusBadArgument);
    return io.ReadData10(ip::kDtRawCalibration, length, 0, buffer) == 0;
}

bool GetColorMatrix(UsbDataIo& io, ip::ColorMatrix& out) {
    std::array<uint8_t, ip::kColorMatrixWire> wire{};
    if (io.ReadData10(ip::kDtColorMatrix, wire.size(), 0, wire.data()) != 0) return false;
    // Decoding always gives dimension 3, whatever the caller's record held before.
    out = ip::DecodeColorMatrix(wire);
    return true;
}

bool SetColorMatrix(UsbDataIo& io, const ip::ColorMatrix& m, bool& matrixSent) {
    const auto wire = ip::EncodeColorMatrix(m);
    if (!wire) return Fail(io, kStatusBadArgument);
    matrixSent = true;
    return io.SendData10(ip::kDtColorMatrix, 0, wire->size(), wire->data()) == 0;
}

bool SetConvolution(UsbDataIo& io, const uint8_t k[5], uint8_t b6) {
    const auto bytes = ip::EncodeConvolution(k, b6);
    return io.SendData10(ip::kDtConvolution, 0, bytes.size(), bytes.data()) == 0;
}

bool SendEdgeData(UsbDataIo& io, const uint8_t record[12], int side, bool guarded) {
    const auto s = ip::EdgeSideOf(side);
    if (!s) return false;
    uint16_t v[6];
    // The record's six values are taken in host order, and the side's two values are then written
    // big-endian as four bytes at the side's NVRAM address.
    std::memcpy(v, record, sizeof v);
    uint8_t data[4];
    PutBe16(data, v[s->first]);
    PutBe16(data + 2, v[s->second]);
    // Writing must not stay enabled, even after a failed write; the failure
    // reported is the write's own.
    NvramWriteGuard guard(io, guarded);
    // When enabling writes fails, nothing is written and End still runs with false.
    if (!guard.Begin()) return guard.End(false);
    const bool ok = NvramWrite(io, s->nvramAddress, data, sizeof data);
    return guard.End(ok);
}

bool ReadEdgeData(UsbDataIo& io, uint8_t record[12], int side) {
    const auto s = ip::EdgeSideOf(side);
    if (!s) return false;
    uint8_t data[4];
    if (!NvramRead(io, s->nvramAddress, data, sizeof data)) return false;
    uint16_t v[6];
    // Only the side's two values change. The other four keep what the caller passed in, and the
    // record is stored back in host order.
    std::memcpy(v, record, sizeof v);
    v[s->first] = GetBe16(data);
    v[s->second] = GetBe16(data + 2);
    std::memcpy(record, v, sizeof v);
    return true;
}

bool GetBackgroundRaster(UsbDataIo& io, void* buffer, uint32_t length, const BackgroundParams& p) {
    const ip::BackgroundSize size =
        ip::BackgroundRasterSize(p.adfMaxWidth, p.xResolution, p.imageMode, p.sampleLines, p.scanSource);
    // The size is checked before the first read, so a buffer that is too small receives no partial
    // data.
    if (!buffer || length < size.totalBytes || size.blockBytes > kMaxRead10) return Fail(io, kStatusBadArgument);
    auto* out = static_cast<uint8_t*>(buffer);
    // Blocks are read one after another into consecutive parts of the buffer. A failing read stops
    // the loop and leaves the earlier blocks in place.
    for (int i = 0; i < size.blocks; ++i)
        if (io.ReadData10(ip::kDtBackground, static_cast<uint32_t>(size.blockBytes), 0,
                          out + i * size.blockBytes) != 0)
            return false;
    return true;
}

}  // namespace tq482::scanner::calibration
