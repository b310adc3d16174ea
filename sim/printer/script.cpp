/*
 * Parses the printer simulator's script text into ScriptRule values. ParseScript cuts the text at
 * ';' and newlines, drops '#' comments and CR characters, and skips items that hold no words. It
 * hands each remaining item to ParseRule, which splits it into words and checks, in order, the
 * event, its number, the colon, the code and the optional release action. The first bad rule stops
 * parsing, and error then holds the trimmed rule and the reason.
 */
#include "sim/printer/script.h"

#include <cctype>

#include "sim/control/control.h"

namespace tq482::sim {
namespace {

bool ParseEvent(const std::string& word, StreamEvent& e) {
    if (word == "job") e = StreamEvent::JobStart;
    else if (word == "page-setup") e = StreamEvent::PageSetup;
    else if (word == "page") e = StreamEvent::Page;
    else if (word == "job-end") e = StreamEvent::JobEnd;
    else return false;
    return true;
}

// A digits value of 0 allows any length from 1 to 9, while 5 requires exactly five digits. The
// nine-digit cap keeps v inside uint32_t, since 999999999 fits.
bool ParseNumber(const std::string& s, size_t digits, uint32_t& v) {
    if (s.empty() || (digits && s.size() != digits) || s.size() > 9) return false;
    v = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return true;
}

bool ParseRule(const std::string& text, ScriptRule& rule, std::string& error) {
    // "EVENT N: CODE [until ACTION]"; the colon may touch N or stand alone.
    std::string spaced;
    // Padding every colon makes "page 2: 10023" and "page 2 : 10023" split alike into page, 2, :,
    // 10023: four words, or six with "until ACTION".
    for (char c : text) {
        if (c == ':') spaced += " : ";
        else spaced += c;
    }
    std::vector<std::string> w = SplitControlLine(spaced);
    uint32_t nth = 0, code = 0;
    if (w.size() != 4 && w.size() != 6) {
        error = "expected 'EVENT N: CODE [until ACTION]'";
        return false;
    }
    if (!ParseEvent(w[0], rule.event)) {
        error = "unknown event '" + w[0] + "' (job, page-setup, page, job-end)";
        return false;
    }
    // Events are counted from 1, so 0 can never match and is refused.
    if (!ParseNumber(w[1], 0, nth) || nth == 0) {
        error = "the event number must be 1 or more";
        return false;
    }
    if (w[2] != ":") {
        error = "expected ':' after the event number";
        return false;
    }
    if (!ParseNumber(w[3], 5, code)) {
        error = "the status code must be five digits";
        return false;
    }
    if (w.size() == 6) {
        if (w[4] != "until" || !IsReleaseAction(w[5])) {
            error = "expected 'until refill|continue|close-cover|clear-jam'";
            return false;
        }
        rule.until = w[5];
    }
    rule.nth = nth;
    rule.code = static_cast<int>(code);
    return true;
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

}  // namespace

bool IsReleaseAction(const std::string& a) {
    return a == "refill" || a == "continue" || a == "close-cover" || a == "clear-jam";
}

bool ParseScript(const std::string& text, std::vector<ScriptRule>& rules, std::string& error) {
    // Cleared first, so after a failed parse the vector holds only the rules that came before the
    // bad one.
    rules.clear();
    size_t start = 0;
    // The <= lets the piece after the last separator be read even when it is empty, and start
    // moves past each separator; "a;b" yields "a", then "b", and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find_first_of(";\n", start);
        if (end == std::string::npos) end = text.size();
        std::string item = text.substr(start, end - start);
        if (size_t hash = item.find('#'); hash != std::string::npos) item.resize(hash);
        for (char& c : item)
            if (c == '\r') c = ' ';  // files with CR LF line ends
        // Items that hold only blanks or a comment are skipped rather than reported as errors.
        if (!SplitControlLine(item).empty()) {
            ScriptRule rule;
            std::string why;
            if (!ParseRule(item, rule, why)) {
                error = "script rule '" + Trimmed(item) + "': " + why;
                return false;
            }
            rule.text = Trimmed(item);
            rules.push_back(std::move(rule));
        }
        start = end + 1;
    }
    return true;
}

}  // namespace tq482::sim
