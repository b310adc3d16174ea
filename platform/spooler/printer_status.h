// Printer status bits of a print queue (the spooler's set-status control,
// level 0). Shared by the spooler stand-in and the queue-control seam.
#pragma once
#include <cstdint>

inline constexpr uint32_t PRINTER_STATUS_PAUSED = 0x00000001;
inline constexpr uint32_t PRINTER_STATUS_ERROR = 0x00000002;
inline constexpr uint32_t PRINTER_STATUS_PAPER_JAM = 0x00000008;
inline constexpr uint32_t PRINTER_STATUS_PAPER_OUT = 0x00000010;
inline constexpr uint32_t PRINTER_STATUS_MANUAL_FEED = 0x00000020;
inline constexpr uint32_t PRINTER_STATUS_OFFLINE = 0x00000080;
inline constexpr uint32_t PRINTER_STATUS_PRINTING = 0x00000400;
inline constexpr uint32_t PRINTER_STATUS_WARMING_UP = 0x00010000;
inline constexpr uint32_t PRINTER_STATUS_TONER_LOW = 0x00020000;
inline constexpr uint32_t PRINTER_STATUS_NO_TONER = 0x00040000;
inline constexpr uint32_t PRINTER_STATUS_USER_INTERVENTION = 0x00100000;
inline constexpr uint32_t PRINTER_STATUS_DOOR_OPEN = 0x00400000;
