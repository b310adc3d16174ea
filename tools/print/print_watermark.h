// tq482-print's watermark: the named entry of the driver's watermark list,
// and the status monitor the render module runs to draw text watermarks.
#pragma once
#include <string>

#include "tools/print/print_options.h"

// Looks o.watermark up in the text list, then in the image list, and keeps
// the entry's name, content and kind in the options. False with a message
// when no watermark has that name.
bool SelectWatermark(PrintOptions& o, std::string& error);

// Points the render module at the status monitor program when
// TQ482_STATUSMON is not set: the one beside this program, else the one of
// the build tree.
void UseStatusMonitorBesideProgram();
