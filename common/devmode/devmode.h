// Building, merging and validating the printer settings record (layout in
// devmode_layout.h). The same routines serve the render module, which
// validates the record that comes with each job, and the UI module, which
// builds, edits and hands back records.
//
// Calling order in both modules: SetDefaultDevMode, then ValidateSetDevMode
// with each record that applies, then ValidateDevModeForm.
//
// Incoming records are raw bytes of a known length: nothing is read past
// srcBytes, whatever dmSize and dmDriverExtra claim.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/devmode/devmode_layout.h"

// Fills all 1034 bytes with the defaults. deviceName (may be null) is cut to
// 31 characters. metric chooses A4 over Letter. Returns 1.
int SetDefaultDevMode(DRVDEVMODE* record, const char16_t* deviceName, bool metric);

// Merges the record src (srcBytes readable bytes) into dst, which must
// already hold a valid record. Returns 1 on success, also when either pointer
// is missing (only logged); 0 when the record cannot be copied (sizes that do
// not fit srcBytes, unknown version): dst is then unchanged.
int ValidateSetDevMode(DRVDEVMODE* dst, const void* src, size_t srcBytes);

// Field-by-field merge of the public part: each accepted value is taken into
// dst and its dmFields bit set; a refused value leaves dst as it is.
void ValidateSetDM(DEVMODEW* dst, const DEVMODEW* src);
// Field-by-field merge of the private part (its valid-value column).
void ValidateSetPDM(PRIVDEVMODE* dst, const PRIVDEVMODE* src);

// Version-tolerant copy: the common public part and the common private part
// of two records of possibly different sizes. dst keeps its own version and
// sizes. Returns the number of bytes copied, or -1 (missing record, unknown
// version, or a record whose claimed sizes do not fit its buffer).
int ConvertDevmode(const void* src, size_t srcBytes, void* dst, size_t dstBytes);

// The version of a record judged by its public size (0 when unknown).
uint16_t MyCheckDevmodeVersion(const DEVMODEW* record);

// Hands the UI's record back in the caller's format: the caller's record
// (may be null) gives the sizes. out must hold outBytes bytes. Returns 1 / 0.
int ConvertDevmodeOut(const DRVDEVMODE* ui, const void* caller, size_t callerBytes, void* out,
                      size_t outBytes);

// User-defined paper limits, tenths of a millimetre.
inline constexpr int16_t kUserPaperMinWidth = 762;
inline constexpr int16_t kUserPaperMaxWidth = 2159;
inline constexpr int16_t kUserPaperMinLength = 1270;
inline constexpr int16_t kUserPaperMaxLength = 3556;
// Copies a record carries (dmCopies, Copies); other counts are not taken.
inline constexpr int16_t kMaxCopies = 99;
