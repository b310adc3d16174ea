// Profile parsing, serialising and editing on arbitrary bytes: nothing may
// crash, and whatever was parsed must read back the same after a rewrite.
#include "platform/ini/profile.h"
#include "platform/text/utf.h"

#include <cstdint>
#include <cstdlib>

using namespace tq482::platform;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// How text comes back from a file of this encoding.
std::string AsStored(std::string_view text, IniEncoding encoding) {
    return encoding == IniEncoding::Ansi ? std::string(text) : Utf16ToUtf8(Utf8ToUtf16(text));
}

std::string_view Trimmed(std::string_view s) {
    const char* blanks = " \t\v\f\x1a";
    size_t b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    IniDocument doc = ParseProfile(bytes);
    Check(ParseProfile(SerializeProfile(doc)) == doc);

    IniEditor editor(bytes);
    std::string rewritten = editor.Serialize();
    Check(ParseProfile(rewritten) == doc);
    Check(IniEditor(std::string_view(rewritten)).Serialize() == rewritten);

    // An edit named by the first bytes: the value must read back, and the
    // key must go again when deleted. Names are taken as the file would
    // store them, so two spellings never collapse into one.
    if (size >= 3) {
        size_t a = 1 + data[0] % 8, b = 1 + data[1] % 8;
        std::string_view rest = bytes.substr(2);
        IniEncoding enc = editor.encoding();
        std::string section = AsStored(rest.substr(0, a), enc);
        std::string key = AsStored(rest.substr(std::min(a, rest.size()), b), enc);
        std::string value = AsStored(rest.substr(std::min(a + b, rest.size()), 12), enc);
        if (editor.Set(section, key, value)) {
            IniEditor after{std::string_view(editor.Serialize())};
            const std::string* got = after.Find(section, key);
            Check(got != nullptr && *got == Trimmed(value));
            after.Delete(section, key);
            Check(after.Find(section, key) == nullptr);
        }
    }
    return 0;
}
