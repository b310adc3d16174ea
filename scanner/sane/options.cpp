/*
 * Keeps the backend's option values and the SANE descriptors for them, built once from the device
 * limits. Descriptors hold pointers into the member lists and the two ranges, so a source change
 * rewrites xRange_ and yRange_ in place and clients see the new bounds after reloading options.
 * Control checks option and action, then Get copies a value out or Set validates, rounds or clamps
 * it and reports SANE_INFO flags. Request and Parameters turn the current values into the driver's
 * scan request and the matching frame.
 */
#include "scanner/sane/options.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace tq482::sane {
namespace {

// Candidate resolutions in dpi; the constructor keeps those up to the device maximum, and always
// the first.
constexpr SANE_Word kResolutions[] = {75, 100, 150, 200, 300, 600, 1200};
// Preview scans use the lower of this and the chosen resolution.
constexpr SANE_Word kPreviewResolution = 75;
// Color, mode index 3, becomes driver image mode 4.
constexpr uint8_t kImageModes[] = {0, 1, 2, 4};  // by mode index

// String option size: the longest entry plus its terminator, skipping the closing null; Dither and
// Diffusion give 10.
SANE_Int MaxStringSize(const std::vector<SANE_String_Const>& list) {
    size_t n = 0;
    for (SANE_String_Const s : list)
        if (s) n = std::max(n, std::strlen(s) + 1);
    return static_cast<SANE_Int>(n);
}

// Exact, case-sensitive match; a string not in the list gives -1, which Set answers with
// SANE_STATUS_INVAL.
int IndexOf(const std::vector<SANE_String_Const>& list, const char* value) {
    for (size_t i = 0; i + 1 < list.size(); ++i)  // the list ends with a null
        if (std::strcmp(list[i], value) == 0) return static_cast<int>(i);
    return -1;
}

}  // namespace

// A 16.16 fixed-point millimetre value times 300/25.4, rounded by adding half the divisor; 25.4 mm
// gives 300 dots, non-positive input gives 0, and results cap at 0xFFFF.
uint16_t MmToDots(SANE_Fixed mm) {
    if (mm <= 0) return 0;
    const int64_t dots = (int64_t{mm} * 3000 + 254 * 65536 / 2) / (254 * 65536);
    return static_cast<uint16_t>(std::min<int64_t>(dots, 0xFFFF));
}

// Inverse of MmToDots, rounded to the nearest fixed-point step: 2550 dots give 215.9 mm.
SANE_Fixed DotsToMm(uint32_t dots) { return static_cast<SANE_Fixed>((int64_t{dots} * 254 * 65536 + 1500) / 3000); }

DeviceLimits LimitsFrom(const ScannerAbility& a) {
    DeviceLimits l;
    l.flatbedWidth = a.FlatbedMaxWidth;
    l.flatbedLength = a.FlatbedMaxLength;
    // The scan method byte tells whether a document feeder is fitted.
    const bool feeder = (a.ScanMethod & 0x74) != 0 && a.ADFMaxLength > 0;
    l.feederWidth = feeder ? a.ADFMaxWidth : 0;
    l.feederLength = feeder ? a.ADFMaxLength : 0;
    // A reported maximum below 75, 0 included, is raised to 75, the smallest listed resolution.
    l.maxResolution = std::max<uint16_t>(a.MaxXRes, 75);
    return l;
}

// The descriptors point into these vectors and ranges, so their storage must stay in place while
// the descriptors are in use.
Options::Options(const DeviceLimits& limits) : limits_(limits) {
    modes_ = {SANE_VALUE_SCAN_MODE_LINEART, SANE_VALUE_SCAN_MODE_HALFTONE, SANE_VALUE_SCAN_MODE_GRAY,
              SANE_VALUE_SCAN_MODE_COLOR, nullptr};
    sources_ = {"Flatbed"};
    // The ADF entry exists only when a feeder length was found, so source index 1 always means the
    // feeder.
    if (limits_.feederLength > 0) sources_.push_back("ADF");
    sources_.push_back(nullptr);
    halftones_ = {"Dither", "Diffusion", nullptr};
    // Slot 0 is the SANE word-list count, filled in once the list is built; with a maximum of 600
    // the list is {6, 75, 100, 150, 200, 300, 600}.
    resolutions_ = {0};
    for (SANE_Word r : kResolutions)
        if (r <= limits_.maxResolution || r == kResolutions[0]) resolutions_.push_back(r);
    resolutions_[0] = static_cast<SANE_Word>(resolutions_.size() - 1);
    xRange_ = {0, DotsToMm(limits_.flatbedWidth), 0};
    UpdateLengthRange();
    // A new handle starts with the whole flatbed as its scan area.
    brX_ = xRange_.max;
    brY_ = yRange_.max;

    auto& n = desc_[kOptCount];
    n.name = SANE_NAME_NUM_OPTIONS;
    n.title = SANE_TITLE_NUM_OPTIONS;
    n.desc = SANE_DESC_NUM_OPTIONS;
    n.type = SANE_TYPE_INT;
    n.size = sizeof(SANE_Word);
    // Detectable but not settable, so Control refuses to set it.
    n.cap = SANE_CAP_SOFT_DETECT;

    auto group = [&](SANE_Int i, const char* title) {
        desc_[i].name = "";
        desc_[i].title = title;
        desc_[i].desc = "";
        desc_[i].type = SANE_TYPE_GROUP;
    };
    // A settable option of one word (or a string of `size` bytes).
    auto option = [&](SANE_Int i, const char* name, const char* title, const char* text, SANE_Value_Type type,
                      SANE_Unit unit = SANE_UNIT_NONE, SANE_Int size = sizeof(SANE_Word)) -> SANE_Option_Descriptor& {
        auto& d = desc_[i];
        d.name = name;
        d.title = title;
        d.desc = text;
        d.type = type;
        d.unit = unit;
        // For strings, size is the buffer the client must supply, since Get copies the value with
        // strcpy.
        d.size = size;
        d.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
        return d;
    };
    auto stringList = [&](SANE_Int i, const char* name, const char* title, const char* text,
                          const std::vector<SANE_String_Const>& list) {
        auto& d = option(i, name, title, text, SANE_TYPE_STRING, SANE_UNIT_NONE, MaxStringSize(list));
        d.constraint_type = SANE_CONSTRAINT_STRING_LIST;
        d.constraint.string_list = list.data();
    };
    auto length = [&](SANE_Int i, const char* name, const char* title, const char* text, const SANE_Range* range) {
        auto& d = option(i, name, title, text, SANE_TYPE_FIXED, SANE_UNIT_MM);
        d.constraint_type = SANE_CONSTRAINT_RANGE;
        d.constraint.range = range;
    };

    group(kOptModeGroup, SANE_TITLE_SCAN_MODE);
    stringList(kOptMode, SANE_NAME_SCAN_MODE, SANE_TITLE_SCAN_MODE, SANE_DESC_SCAN_MODE, modes_);
    stringList(kOptSource, SANE_NAME_SCAN_SOURCE, SANE_TITLE_SCAN_SOURCE, SANE_DESC_SCAN_SOURCE, sources_);
    auto& res = option(kOptResolution, SANE_NAME_SCAN_RESOLUTION, SANE_TITLE_SCAN_RESOLUTION,
                       SANE_DESC_SCAN_RESOLUTION, SANE_TYPE_INT, SANE_UNIT_DPI);
    res.constraint_type = SANE_CONSTRAINT_WORD_LIST;
    res.constraint.word_list = resolutions_.data();
    option(kOptPreview, SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW, SANE_DESC_PREVIEW, SANE_TYPE_BOOL);
    stringList(kOptHalftone, SANE_NAME_HALFTONE_PATTERN, SANE_TITLE_HALFTONE_PATTERN,
               "How halftone mode renders grey: an ordered dither or error diffusion.", halftones_);

    group(kOptGeometryGroup, SANE_TITLE_GEOMETRY);
    length(kOptTlX, SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &xRange_);
    length(kOptTlY, SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &yRange_);
    length(kOptBrX, SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, &xRange_);
    length(kOptBrY, SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, &yRange_);
    // The default mode is Color, so the halftone option starts inactive.
    UpdateActivity();
}

// The halftone pattern is active only in Halftone mode, index 1; while it is inactive, Control
// refuses to set it.
void Options::UpdateActivity() {
    if (mode_ == 1)
        desc_[kOptHalftone].cap &= ~SANE_CAP_INACTIVE;
    else
        desc_[kOptHalftone].cap |= SANE_CAP_INACTIVE;
}

// Both ranges are rewritten in place and the geometry descriptors read them through their
// pointers; source 1 selects the feeder's limits.
void Options::UpdateLengthRange() {
    const bool feeder = source_ == 1;
    yRange_ = {0, DotsToMm(feeder ? limits_.feederLength : limits_.flatbedLength), 0};
    xRange_ = {0, DotsToMm(feeder ? limits_.feederWidth : limits_.flatbedWidth), 0};
}

// Group entries are returned too; out-of-range numbers give null.
const SANE_Option_Descriptor* Options::Describe(SANE_Int option) const {
    if (option < 0 || option >= kOptionCount) return nullptr;
    return &desc_[static_cast<size_t>(option)];
}

SANE_Status Options::Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info) {
    // Cleared first so every failure leaves the client's flags at zero.
    if (info) *info = 0;
    if (option < 0 || option >= kOptionCount) return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = desc_[static_cast<size_t>(option)];
    if (d.type == SANE_TYPE_GROUP) return SANE_STATUS_INVAL;
    switch (action) {
        case SANE_ACTION_GET_VALUE:
            if (!value) return SANE_STATUS_INVAL;
            // The caller's buffer must hold one word, or the descriptor's size for strings.
            Get(option, value);
            return SANE_STATUS_GOOD;
        case SANE_ACTION_SET_VALUE:
            if (!value || !SANE_OPTION_IS_SETTABLE(d.cap)) return SANE_STATUS_INVAL;
            if (!SANE_OPTION_IS_ACTIVE(d.cap)) return SANE_STATUS_INVAL;
            return Set(option, value, info);
        default:
            return SANE_STATUS_UNSUPPORTED;  // nothing is automatic
    }
}

void Options::Get(SANE_Int option, void* value) const {
    auto word = [&](SANE_Word w) { *static_cast<SANE_Word*>(value) = w; };
    auto text = [&](const char* s) { std::strcpy(static_cast<char*>(value), s); };
    switch (option) {
        case kOptCount: word(kOptionCount); break;
        case kOptMode: text(modes_[static_cast<size_t>(mode_)]); break;
        case kOptSource: text(sources_[static_cast<size_t>(source_)]); break;
        case kOptResolution: word(resolution_); break;
        case kOptPreview: word(preview_); break;
        case kOptHalftone: text(halftones_[static_cast<size_t>(halftone_)]); break;
        case kOptTlX: word(tlX_); break;
        case kOptTlY: word(tlY_); break;
        case kOptBrX: word(brX_); break;
        case kOptBrY: word(brY_); break;
        default: break;
    }
}

// Collects the SANE_INFO flags for the change and writes them to info only when the set succeeds.
SANE_Status Options::Set(SANE_Int option, void* value, SANE_Int* info) {
    SANE_Int flags = 0;
    // Out-of-range values are pulled to the nearest bound and flagged inexact; with a width range
    // up to 215.9 mm, asking for 300 mm stores 215.9.
    auto clamp = [&](SANE_Fixed& field, const SANE_Range& range) {
        const SANE_Fixed v = *static_cast<SANE_Fixed*>(value);
        field = std::clamp(v, range.min, range.max);
        if (field != v) flags |= SANE_INFO_INEXACT;
        flags |= SANE_INFO_RELOAD_PARAMS;
    };
    switch (option) {
        case kOptMode:
        case kOptSource:
        case kOptHalftone: {
            const auto& list = option == kOptMode ? modes_ : option == kOptSource ? sources_ : halftones_;
            const int i = IndexOf(list, static_cast<const char*>(value));
            if (i < 0) return SANE_STATUS_INVAL;
            // The pattern changes no other option and no frame size, so no reload flags are
            // raised.
            if (option == kOptHalftone) {
                halftone_ = i;
                break;
            }
            // Mode changes halftone activity and the frame format, hence both reload flags below.
            if (option == kOptMode) {
                mode_ = i;
                UpdateActivity();
            } else if (source_ != i) {
                // The length range follows the source; an area that covered
                // the whole length keeps doing so.
                const bool wholeLength = brY_ == yRange_.max, wholeWidth = brX_ == xRange_.max;
                source_ = i;
                UpdateLengthRange();
                // A flatbed area that reached the full flatbed length moves to the full feeder
                // length; a shorter one is cut to the new maximum only if it exceeds it.
                brY_ = wholeLength ? yRange_.max : std::min(brY_, yRange_.max);
                brX_ = wholeWidth ? xRange_.max : std::min(brX_, xRange_.max);
                // Top-left corners are only clamped and may end up beyond bottom-right, which
                // Request turns into a zero width or length.
                tlY_ = std::min(tlY_, yRange_.max);
                tlX_ = std::min(tlX_, xRange_.max);
            }
            flags |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
            break;
        }
        case kOptResolution: {
            // The nearest resolution of the list.
            const SANE_Word want = *static_cast<SANE_Word*>(value);
            // Starting at entry 1 skips the count; ties keep the earlier, lower entry, so asking
            // for 250 between 200 and 300 gives 200.
            SANE_Word best = resolutions_[1];
            for (size_t i = 1; i < resolutions_.size(); ++i)
                if (std::abs(resolutions_[i] - want) < std::abs(best - want)) best = resolutions_[i];
            resolution_ = best;
            if (best != want) flags |= SANE_INFO_INEXACT;
            flags |= SANE_INFO_RELOAD_PARAMS;
            break;
        }
        case kOptPreview:
            preview_ = *static_cast<SANE_Bool*>(value) ? SANE_TRUE : SANE_FALSE;
            flags |= SANE_INFO_RELOAD_PARAMS;
            break;
        case kOptTlX: clamp(tlX_, xRange_); break;
        case kOptTlY: clamp(tlY_, yRange_); break;
        case kOptBrX: clamp(brX_, xRange_); break;
        case kOptBrY: clamp(brY_, yRange_); break;
        default: return SANE_STATUS_INVAL;
    }
    if (info) *info = flags;
    return SANE_STATUS_GOOD;
}

scanner::ScanRequest Options::Request() const {
    scanner::ScanRequest r;
    const uint16_t left = MmToDots(tlX_), right = MmToDots(brX_);
    const uint16_t top = MmToDots(tlY_), bottom = MmToDots(brY_);
    r.left = left;
    r.top = top;
    // An area whose bottom-right is at or before its top-left yields 0, not a wrapped value.
    r.width = right > left ? static_cast<uint16_t>(right - left) : 0;
    r.length = bottom > top ? static_cast<uint16_t>(bottom - top) : 0;
    // Every listed resolution is at least 75, so a preview always scans at 75 dpi.
    r.resolution = static_cast<uint16_t>(preview_ ? std::min(resolution_, kPreviewResolution) : resolution_);
    r.imageMode = kImageModes[mode_];
    // The driver's pattern numbers start at 1: Dither 1, Diffusion 2.
    r.halftonePattern = static_cast<uint8_t>(halftone_ + 1);
    r.feeder = source_ == 1;
    return r;
}

SANE_Parameters Options::Parameters() const {
    // Built from the same Request that sane_start sends, so the reported frame matches the scan.
    const scanner::ScanImageSize size = scanner::ImageSizeFor(Request());
    SANE_Parameters p{};
    p.format = Colour() ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    // One bit per pixel reports depth 1; any other pixel size reports 8.
    p.depth = size.bitsPerPixel == 1 ? 1 : 8;
    p.pixels_per_line = static_cast<SANE_Int>(size.pixels);
    p.lines = static_cast<SANE_Int>(size.lines);
    p.bytes_per_line = static_cast<SANE_Int>(size.lineBytes);
    return p;
}

}  // namespace tq482::sane
