// Metric or Letter country, from the user's locale.
//
// The rule works on telephone country codes (the locale's country code text);
// on Linux that code comes from the territory of the user's paper locale:
// a built-in table first (it lists every Letter territory, so an unlisted
// territory is never misread as Letter), then the locale's own telephone data
// when that locale is installed.
#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/tables/tables.h"
#include "common/trace/trace.h"

namespace {

struct Territory {
    const char* iso;
    int dialCode;
};

constexpr Territory kTerritories[] = {
    // Letter: North American numbering plan (code 1).
    {"US", 1}, {"CA", 1}, {"PR", 1}, {"VI", 1}, {"GU", 1}, {"AS", 1}, {"MP", 1}, {"UM", 1},
    {"AG", 1}, {"AI", 1}, {"BB", 1}, {"BM", 1}, {"BS", 1}, {"DM", 1}, {"DO", 1}, {"GD", 1},
    {"JM", 1}, {"KN", 1}, {"KY", 1}, {"LC", 1}, {"MS", 1}, {"SX", 1}, {"TC", 1}, {"TT", 1},
    {"VC", 1}, {"VG", 1},
    // Letter: 50-59.
    {"PE", 51}, {"MX", 52}, {"CU", 53}, {"AR", 54}, {"BR", 55}, {"CL", 56}, {"CO", 57},
    {"VE", 58},
    // Letter: 500-599.
    {"FK", 500}, {"BZ", 501}, {"GT", 502}, {"SV", 503}, {"HN", 504}, {"NI", 505}, {"CR", 506},
    {"PA", 507}, {"PM", 508}, {"HT", 509}, {"GP", 590}, {"BL", 590}, {"MF", 590}, {"BO", 591},
    {"GY", 592}, {"EC", 593}, {"GF", 594}, {"PY", 595}, {"MQ", 596}, {"SR", 597}, {"UY", 598},
    {"CW", 599}, {"BQ", 599},
    // Metric, the common ones.
    {"GB", 44}, {"IE", 353}, {"DE", 49}, {"AT", 43}, {"CH", 41}, {"FR", 33}, {"BE", 32},
    {"NL", 31}, {"LU", 352}, {"IT", 39}, {"ES", 34}, {"PT", 351}, {"DK", 45}, {"SE", 46},
    {"NO", 47}, {"FI", 358}, {"IS", 354}, {"PL", 48}, {"CZ", 420}, {"SK", 421}, {"HU", 36},
    {"RO", 40}, {"BG", 359}, {"GR", 30}, {"TR", 90}, {"RU", 7}, {"UA", 380}, {"EE", 372},
    {"LV", 371}, {"LT", 370}, {"SI", 386}, {"HR", 385}, {"RS", 381}, {"IL", 972}, {"SA", 966},
    {"AE", 971}, {"EG", 20}, {"ZA", 27}, {"NG", 234}, {"KE", 254}, {"IN", 91}, {"PK", 92},
    {"BD", 880}, {"CN", 86}, {"TW", 886}, {"HK", 852}, {"JP", 81}, {"KR", 82}, {"SG", 65},
    {"MY", 60}, {"TH", 66}, {"VN", 84}, {"ID", 62}, {"PH", 63}, {"AU", 61}, {"NZ", 64},
};

std::mutex gOverrideMutex;
std::optional<std::string> gOverride;
std::atomic<int> gMetricCache{-1};

// The locale that decides the paper: LC_ALL, else LC_PAPER, else LANG.
std::string PaperLocaleName() {
    for (const char* var : {"LC_ALL", "LC_PAPER", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return v;
    }
    return {};
}

// "de_DE.UTF-8@euro" -> "DE"; empty when the name has no territory.
std::string TerritoryOf(std::string_view name) {
    size_t us = name.find('_');
    if (us == std::string_view::npos) return {};
    std::string_view rest = name.substr(us + 1);
    rest = rest.substr(0, rest.find_first_of(".@"));
    std::string t;
    for (char c : rest) t += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
}

// The installed locale's own international dialling prefix, or empty.
std::string LocaleTelephonePrefix(const std::string& localeName) {
    locale_t loc = newlocale(LC_TELEPHONE_MASK, localeName.c_str(), static_cast<locale_t>(nullptr));
    if (!loc) return {};
    std::string prefix = nl_langinfo_l(_NL_TELEPHONE_INT_PREFIX, loc);
    freelocale(loc);
    return prefix;
}

// The user's country code text, as the locale reports it; empty when unknown.
std::string CountryCodeText() {
    {
        std::lock_guard lock(gOverrideMutex);
        if (gOverride) return *gOverride;
    }
    std::string name = PaperLocaleName();
    std::string territory = TerritoryOf(name);
    if (territory.empty()) return {};
    for (const Territory& t : kTerritories) {
        if (territory == t.iso) return std::to_string(t.dialCode);
    }
    return LocaleTelephonePrefix(name);
}

}  // namespace

bool IsMetricCountry() {
    DBG_SCOPE(1, "IsMetricCountry");
    std::string text = CountryCodeText();
    if (text.empty()) {
        Dbg_Msg(4, "GetLocaleInfoW err");
        return false;
    }
    int code = std::atoi(text.c_str());
    bool letter = code == 1 || code == 2 || (code >= 50 && code <= 59) || (code >= 500 && code <= 599);
    Dbg_Msg(1, "country = %d, metric = %d", code, letter ? 0 : 1);
    return !letter;
}

bool Lib_IsMetricCountryCached() {
    int cached = gMetricCache.load();
    if (cached < 0) {
        cached = IsMetricCountry() ? 1 : 0;
        gMetricCache.store(cached);
    }
    return cached == 1;
}

void Lib_SetCountryCodeOverride(const char* countryCodeText) {
    {
        std::lock_guard lock(gOverrideMutex);
        if (countryCodeText) {
            gOverride = countryCodeText;
        } else {
            gOverride.reset();
        }
    }
    gMetricCache.store(-1);
}
