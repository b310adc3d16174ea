// The scan job: every page of one destination's scan (one from the
// flatbed, or as many as the document feeder holds) acquired, saved as the
// destination's file type and, after the last page, handed on.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>

#include "app/destinations/destination.h"
#include "app/scan/acquire.h"
#include "app/scan/scanner_link.h"

namespace tq482::app::scanjob {

constexpr int kTextScanningImage = 10208;
constexpr int kTextPage = 61201;
constexpr int kTextSavingFile = 10087;
// "Scan to" (the table uses 61024 for the list's "Display Name" column).
constexpr int kTextScanTo = 10244;

// A destination's scan settings as the settings file holds them.
struct JobSettings {
    dest::Destination destination;
    int scanSize = 0;      // ScanSize
    int resolution = 0;    // Resolution code (0, 1, 2)
    int brightness = 0;    // -10..10
    int contrast = 0;
    bool requireFeeder = false;  // an empty feeder fails the job (device code 105)
};

struct JobResult {
    int pagesSaved = 0;
    bool connected = false;
    bool cancelled = false;
    bool failed = false;  // a page could not be scanned or saved
};

class ScanJob {
public:
    ScanJob(scan::ScannerLink& link, scan::ScanUi& ui, dest::Launcher& launcher)
        : link_(link), ui_(ui), launcher_(launcher) {}

    // Free space of a folder in units of 1024 bytes (statvfs by default).
    std::function<uint64_t(const std::filesystem::path&)> freeKb;
    // Local time of the file names (tests fix it).
    std::function<std::tm()> clock;
    // Converts colour blocks (the colour-management hook); unset: unchanged.
    std::function<void(uint8_t*, size_t)> colourConvert;

    JobResult Run(const JobSettings& settings);

    // The files the last job wrote, in order.
    const std::vector<std::filesystem::path>& written() const { return written_; }

private:
    std::string StatusLine(int page) const;

    scan::ScannerLink& link_;
    scan::ScanUi& ui_;
    dest::Launcher& launcher_;
    std::vector<std::filesystem::path> written_;
};

// Free space of the file system holding `folder`, in units of 1024 bytes;
// 0 when it cannot be read.
uint64_t FreeKb(const std::filesystem::path& folder);

}  // namespace tq482::app::scanjob
