/*
 * Registers the scanner simulator's control verbs on a ControlVerbs table. Each verb is a lambda
 * that checks its argument text, calls one SimScanner method and turns the outcome into a Done
 * (accepted) or Refused ControlResult carrying the reply text. The two numbers given with each
 * verb match the fewest and most arguments its usage text allows. The lambdas hold the scanner by
 * reference, so it must outlive the table. Number does the shared range checks, and Hex the
 * byte-to-text form used by report, nvram and transcript replies.
 */
#include "sim/scanner/sim_verbs.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/scanner/fault_spec.h"

namespace tq482::sim {
namespace {

// Each byte becomes two hex digits, separated by single spaces; for example {0x12, 0xab} gives "12
// ab". The buffer b holds the space, two digits and the terminator.
std::string Hex(const uint8_t* p, size_t n) {
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", p[i]);
        s += b;
    }
    return s;
}

// A decimal or 0x-hexadecimal number up to max; false when it is not one.
bool Number(const std::string& s, unsigned long max, unsigned long& out) {
    // Empty text would parse as 0 with end at the terminator, so it is refused first.
    if (s.empty()) return false;
    char* end = nullptr;
    // Base 0 lets strtoul take decimal, 0x-prefixed hex and, with a leading 0, octal. The end
    // pointer must reach the terminator, so "12x" is refused.
    out = std::strtoul(s.c_str(), &end, 0);
    // strtoul accepts a leading minus and negates the value in the unsigned type, so text starting
    // with '-' is refused explicitly. For example "0x10" against a max of 16 gives 16 and true.
    return *end == 0 && out <= max && s[0] != '-';
}

// Accepted verbs carry ok true, refused ones ok false, each with its reply text.
ControlResult Done(std::string text) { return {true, std::move(text)}; }
ControlResult Refused(std::string text) { return {false, std::move(text)}; }

}  // namespace

std::string TranscriptLine(const CommandRecord& r) {
    char tail[48];
    // The tail is the data-out byte count and the status as two hex digits. For example, a 6-byte
    // block with no data and status 0 gives "00 00 00 00 00 00 out 0 status 00".
    std::snprintf(tail, sizeof tail, " out %zu status %02x", r.dataOut.size(), r.status);
    return Hex(r.cdb.data(), r.cdb.size()) + tail;
}

void AddScannerVerbs(ControlVerbs& verbs, SimScanner& s) {
    // The button name goes to PressButton unchecked; a false result means the scanner knows no
    // such button.
    verbs.Add("press", "press scan|scan:N|cancel|checksum|applist", 1, 1, [&s](const auto& a) {
        return s.PressButton(a[0]) ? Done("pressed " + a[0])
                                   : Refused("no button '" + a[0] + "' (scan, scan:0..15, cancel, checksum, applist)");
    });
    verbs.Add("report", "report [MS]", 0, 1, [&s](const auto& a) {
        unsigned long ms = 0;
        // Without an argument ms stays 0, so the report is taken waiting up to 0 ms.
        if (!a.empty() && !Number(a[0], 10000, ms)) return Refused("report: MS must be 0..10000");
        const auto r = s.TakeButtonReport(static_cast<uint32_t>(ms));
        return r ? Done(Hex(r->data(), r->size())) : Refused("no button report");
    });
    verbs.Add("panel", "panel", 0, 0, [&s](const auto&) {
        const PanelState p = s.Panel();
        std::string keys;
        // Only the last eight keys are listed. With 10 keys, from is 2 and keys 2..9 are printed,
        // each as four hex digits.
        const size_t from = p.keys.size() > 8 ? p.keys.size() - 8 : 0;
        char b[8];
        for (size_t i = from; i < p.keys.size(); ++i) {
            std::snprintf(b, sizeof b, " %04x", p.keys[i]);
            keys += b;
        }
        char head[160];
        std::snprintf(head, sizeof head,
                      "text: %s\nparameters: %u %u %u\nbutton id: 0x%04x\nkeys: %zu%s%s\napplication list: "
                      "value 0x%04x, block %zu bytes, key %s\npower save: %u min",
                      p.text.c_str(), p.parameters[0], p.parameters[1], p.parameters[2], p.buttonId, p.keys.size(),
                      keys.empty() ? "" : ", last", keys.c_str(), p.appListValue, p.appListBlock.size(),
                      p.appListKeyOk ? "ok" : "not sent", p.powerSaveMinutes);
        return Done(head);
    });
    verbs.Add("nvram", "nvram ADDR LEN", 2, 2, [&s](const auto& a) {
        unsigned long address = 0, length = 0;
        // The address is first bounded to a valid start and the length to 256, then their sum must
        // not pass kNvramBytes, so the hex dump stays inside the NVRAM copy. LEN 0 passes and
        // yields an empty reply.
        if (!Number(a[0], kNvramBytes - 1, address) || !Number(a[1], 256, length) || address + length > kNvramBytes)
            return Refused("nvram: ADDR + LEN must stay inside 2048 bytes, LEN at most 256");
        const auto nv = s.Nvram();
        return Done(Hex(nv.data() + address, length));
    });
    verbs.Add("firmware", "firmware", 0, 0, [&s](const auto&) {
        return Done("revision " + s.Revision() + ", downloads " + std::to_string(s.FirmwareDownloads()));
    });
    verbs.Add("accept-firmware", "accept-firmware on|off", 1, 1, [&s](const auto& a) {
        if (a[0] != "on" && a[0] != "off") return Refused("accept-firmware: on or off");
        s.SetAcceptsFirmware(a[0] == "on");
        return Done("firmware downloads " + std::string(a[0] == "on" ? "accepted" : "refused"));
    });
    verbs.Add("transcript", "transcript [N|clear]", 0, 1, [&s](const auto& a) {
        // "clear" is checked before Number so it is not taken as a bad count.
        if (!a.empty() && a[0] == "clear") {
            s.ClearTranscript();
            return Done("transcript cleared");
        }
        unsigned long n = 20;
        if (!a.empty() && !Number(a[0], 200, n)) return Refused("transcript: N must be 0..200, or clear");
        const auto t = s.Transcript();
        std::string out;
        // Prints the last n records, oldest first: 50 records with n 20 start at index 30. N 0
        // prints nothing.
        for (size_t i = t.size() > n ? t.size() - n : 0; i < t.size(); ++i) out += TranscriptLine(t[i]) + "\n";
        // Drops the final newline so the reply ends on the last record.
        if (!out.empty()) out.pop_back();
        return Done(out);
    });
    verbs.Add("unplug", "unplug", 0, 0, [&s](const auto&) {
        s.Unplug();
        return Done("unplugged");
    });
    verbs.Add("replug", "replug [INDEX]", 0, 1, [&s](const auto& a) {
        unsigned long index = 0;
        if (!a.empty() && !Number(a[0], 126, index)) return Refused("replug: INDEX must be 0..126");
        // The index is at most 126, so the cast to int cannot overflow.
        s.Replug(static_cast<int>(index));
        return Done("plugged in at index " + std::to_string(index));
    });
    verbs.Add("stall", "stall MS", 1, 1, [&s](const auto& a) {
        unsigned long ms = 0;
        if (!Number(a[0], 3600000, ms)) return Refused("stall: MS must be 0..3600000");
        // A stall is armed like any other fault, which is why ClearFaults also ends it.
        s.AddFault({.kind = Fault::Kind::Stall, .stallMs = static_cast<uint32_t>(ms)});
        return Done(ms ? "the next command's replies wait " + a[0] + " ms"
                       : std::string("the next command's replies wait until the command after it, or clear"));
    });
    verbs.Add("fault", "fault KIND[:FIELD=N,...] | OP:TYPE:NTH:KIND[:FIELD=N,...]", 1, 1, [&s](const auto& a) {
        Fault f;
        std::string error;
        // ParseFault fills f and an error text; the fault is armed only when the whole spec
        // parsed.
        if (!ParseFault(a[0], f, error)) return Refused("fault: " + error);
        s.AddFault(f);
        return Done("armed " + a[0]);
    });
    verbs.Add("clear", "clear", 0, 0, [&s](const auto&) {
        s.ClearFaults();
        return Done("faults cleared");
    });
    verbs.Add("status", "status", 0, 0, [&s](const auto&) {
        return Done(std::string("lamp ") + (s.LampOn() ? "on" : "off") + ", transparency lamp " +
                    (s.TransparencyLampOn() ? "on" : "off") + ", feeder pages " + std::to_string(s.FeederPages()) +
                    ", paper feeds " + std::to_string(s.PaperFeeds()) + ", button reports waiting " +
                    std::to_string(s.PendingButtonReports()));
    });
}

}  // namespace tq482::sim
