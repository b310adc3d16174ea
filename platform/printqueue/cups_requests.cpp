/*
 * Builds the IPP requests used against CUPS queues and reads back the one response field it needs.
 * Every builder starts from NewRequest, which adds the target printer-uri and the current user as
 * operation attributes, then appends its own attributes. ReasonsOf turns a Get-Printer-Attributes
 * reply back into plain strings. Nothing here sends a request or frees one.
 */
#include "platform/printqueue/cups_requests.h"

#include <cups/cups.h>

namespace tq482::platform::cups {
namespace {

ipp_t* NewRequest(ipp_op_t operation, const std::string& printerUri) {
    ipp_t* request = ippNewRequest(operation);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

}  // namespace

std::string PrinterUri(const std::string& name) { return "ipp://localhost/printers/" + name; }

ipp_t* BuildGetReasonsRequest(const std::string& printerUri) {
    ipp_t* request = NewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, printerUri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "printer-state-reasons");
    return request;
}

ipp_t* BuildSetStatusRequest(const std::string& printerUri, const std::vector<std::string>& reasons,
                             const std::string& message) {
    // printer-state-reasons and printer-state-message go in the printer group, since this
    // operation changes the queue's own attributes rather than naming its target.
    ipp_t* request = NewRequest(IPP_OP_CUPS_ADD_MODIFY_PRINTER, printerUri);
    std::vector<const char*> values;
    for (const auto& r : reasons) values.push_back(r.c_str());
    ippAddStrings(request, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "printer-state-reasons",
                  static_cast<int>(values.size()), nullptr, values.data());
    ippAddString(request, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-state-message", nullptr, message.c_str());
    return request;
}

ipp_t* BuildJobRequest(ipp_op_t operation, const std::string& printerUri, uint32_t jobId) {
    ipp_t* request = NewRequest(operation, printerUri);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", static_cast<int>(jobId));
    return request;
}

std::vector<std::string> ReasonsOf(ipp_t* response) {
    std::vector<std::string> reasons;
    // A null response, or one without the keyword attribute, yields an empty list; null values
    // inside the attribute are skipped.
    ipp_attribute_t* attr = response ? ippFindAttribute(response, "printer-state-reasons", IPP_TAG_KEYWORD) : nullptr;
    for (int i = 0; attr && i < ippGetCount(attr); ++i)
        if (const char* r = ippGetString(attr, i, nullptr)) reasons.emplace_back(r);
    return reasons;
}

}  // namespace tq482::platform::cups
