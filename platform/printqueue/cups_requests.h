// The IPP requests of the CUPS queue control, built apart from sending them
// so they can be checked without a server. Each returns a new request the
// caller hands to cupsDoRequest (which frees it) or frees with ippDelete.
#pragma once
#include <cups/ipp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tq482::platform::cups {

// "ipp://localhost/printers/NAME" (the name must pass ValidCupsQueueName).
std::string PrinterUri(const std::string& name);
// Get-Printer-Attributes asking for printer-state-reasons.
ipp_t* BuildGetReasonsRequest(const std::string& printerUri);
// CUPS-Add-Modify-Printer setting printer-state-reasons (keywords) and
// printer-state-message.
ipp_t* BuildSetStatusRequest(const std::string& printerUri, const std::vector<std::string>& reasons,
                             const std::string& message);
// A job operation (Cancel-Job, Hold-Job, Release-Job) on job jobId of the queue.
ipp_t* BuildJobRequest(ipp_op_t operation, const std::string& printerUri, uint32_t jobId);
// The printer-state-reasons keywords of a Get-Printer-Attributes response.
std::vector<std::string> ReasonsOf(ipp_t* response);

}  // namespace tq482::platform::cups
