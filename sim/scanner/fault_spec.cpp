/*
 * Turns a fault text into a Fault. Text that starts with a digit or "*" is the positional form:
 * Positional rewrites it into the named form and ParseFault parses the result again. The named
 * form is parsed in two steps. First the kind before the first colon is looked up in a table. Then
 * the rest is read as comma-separated key=value fields, and each value is range-checked by Number.
 * A field given twice keeps its last value. On any error the function returns false with a
 * message, and f may be left partly filled.
 */
#include "sim/scanner/fault_spec.h"

#include <cctype>
#include <cstdlib>
#include <utility>

namespace tq482::sim {
namespace {

// strtol with base 0 reads decimal, 0x-hexadecimal, and (for a leading 0) octal. The value is
// accepted only if the whole string was consumed and 0 <= value <= max; an empty string is refused
// before the call.
bool Number(const std::string& s, long max, long& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    out = std::strtol(s.c_str(), &end, 0);
    return *end == '\0' && out >= 0 && out <= max;
}

// OP:TYPE:NTH:KIND[:FIELDS] -> KIND:op=OP,type=TYPE,nth=NTH[,FIELDS]
bool Positional(const std::string& text, std::string& named, std::string& error) {
    // Splits off exactly four colon-separated parts. Only the fourth may run to the end of the
    // text (no fields). Whatever follows the fourth colon is passed through unchanged as extra
    // fields.
    std::string part[4];
    size_t from = 0;
    for (int i = 0; i < 4; ++i) {
        const size_t colon = text.find(':', from);
        if (colon == std::string::npos && i < 3) {
            error = "expected OP:TYPE:NTH:KIND, got \"" + text + "\"";
            return false;
        }
        // For the last part, colon is npos, so substr takes the rest and `from` moves to the end.
        // Example: "0x28:0:2:check" gives parts "0x28", "0", "2", "check" and no fields.
        part[i] = text.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        from = colon == std::string::npos ? text.size() : colon + 1;
    }
    // Only the first character is checked here. The full kind name is checked when ParseFault
    // parses the rewritten text.
    if (part[3].empty() || !std::isalpha(static_cast<unsigned char>(part[3][0]))) {
        error = "unknown fault kind \"" + part[3] + "\"";
        return false;
    }
    // Example: "0x28:0:2:check:sense=3/0x80/1" becomes
    // "check:nth=2,op=0x28,type=0,sense=3/0x80/1". A "*" for OP or TYPE adds no field, so the
    // Fault keeps its default for that field.
    named = part[3] + ":nth=" + part[2];
    if (part[0] != "*") named += ",op=" + part[0];
    if (part[1] != "*") named += ",type=" + part[1];
    if (from < text.size()) named += "," + text.substr(from);
    return true;
}

}  // namespace

bool ParseFault(const std::string& text, Fault& f, std::string& error) {
    // Every kind name starts with a letter, so a leading digit or "*" can only mean the positional
    // form. The recursive call always receives named text, which starts with a letter, so the
    // recursion goes one level deep at most.
    if (!text.empty() && (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '*')) {
        std::string named;
        return Positional(text, named, error) && ParseFault(named, f, error);
    }
    static const std::pair<const char*, Fault::Kind> kKinds[] = {
        {"check", Fault::Kind::CheckCondition}, {"status", Fault::Kind::Status},
        {"short-data", Fault::Kind::ShortData},  {"zero-data", Fault::Kind::ZeroLengthData},
        {"io-command", Fault::Kind::IoErrorCommand}, {"io-data", Fault::Kind::IoErrorData},
        {"io-status", Fault::Kind::IoErrorStatus},   {"short-write", Fault::Kind::ShortWrite},
        {"stall", Fault::Kind::Stall},           {"unplug", Fault::Kind::Unplug},
    };
    // Resetting first means any field that is not named keeps the Fault default, even if the
    // caller passed in a Fault that was already filled.
    f = Fault{};
    const size_t colon = text.find(':');
    const std::string kind = text.substr(0, colon);
    bool known = false;
    for (const auto& [name, k] : kKinds)
        if (kind == name) f.kind = k, known = true;
    if (!known) {
        error = "unknown fault kind \"" + kind + "\"";
        return false;
    }
    std::string rest = colon == std::string::npos ? "" : text.substr(colon + 1);
    // An empty item, for example from a trailing comma, has an empty key and is rejected as an
    // unknown field.
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string item = rest.substr(0, comma);
        rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
        const size_t eq = item.find('=');
        const std::string key = item.substr(0, eq), value = eq == std::string::npos ? "" : item.substr(eq + 1);
        long v = 0, asc = 0, ascq = 0;
        bool ok = true;
        if (key == "op") ok = Number(value, 255, v), f.opcode = static_cast<int>(v);
        else if (key == "type") ok = Number(value, 255, v), f.dataType = static_cast<int>(v);
        else if (key == "nth") ok = Number(value, 1000000, v), f.nth = static_cast<int>(v);
        else if (key == "status") ok = Number(value, 255, v), f.status = static_cast<uint8_t>(v);
        else if (key == "bytes") ok = Number(value, 1L << 30, v), f.bytes = static_cast<size_t>(v);
        else if (key == "ms") ok = Number(value, 3600000, v), f.stallMs = static_cast<uint32_t>(v);
        else if (key == "sense") {
            // a and b are the positions of the first two slashes. If the first slash is missing, b
            // is also npos, and the check on the next line fails before any substr is taken at
            // npos.
            const size_t a = value.find('/'), b = a == std::string::npos ? a : value.find('/', a + 1);
            ok = b != std::string::npos && Number(value.substr(0, a), 15, v) &&
                 Number(value.substr(a + 1, b - a - 1), 255, asc) && Number(value.substr(b + 1), 255, ascq);
            // These assignments happen even when ok is false; in that case the error return just
            // below follows.
            f.senseKey = static_cast<uint8_t>(v);
            f.asc = static_cast<uint8_t>(asc);
            f.ascq = static_cast<uint8_t>(ascq);
        } else {
            error = "unknown fault field \"" + key + "\"";
            return false;
        }
        if (!ok) {
            error = "bad value in \"" + item + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace tq482::sim
