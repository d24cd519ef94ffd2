#include "utils/LocalizationUtils.h"

#include <strings.h>

#include <cctype>
#include <mutex>

#include "platform/Locale.h"

namespace {

// One product code and its accepted spellings. Every code is also one of its own spellings;
// a bare language names the code of its main region.
struct LanguageRow {
    char const *code;
    char const *spellings[7];
};

// The Hong Kong spellings belong to zh_TW. Unlike the other codes with a region, Hong Kong
// has no all-lower-case underscore spelling here: "zh_hk" is deliberately not accepted, so
// such a tag is cut at the '_' and gives zh_CN. Adding it would make the table disagree with
// the list of spellings the maker's products accept.
LanguageRow const kLanguageRows[] = {
    {"cs_CZ", {"cs", "cs-cz", "cs_CZ", "cs_cz"}},
    {"da_DK", {"da", "da-dk", "da_DK", "da_dk"}},
    {"de_DE", {"de", "de-de", "de_DE", "de_de"}},
    {"el_GR", {"el", "el-gr", "el_GR", "el_gr"}},
    {"en_US", {"en", "en-us", "en_US", "en_us"}},
    {"en_GB", {"en-gb", "en_GB", "en_gb"}},
    {"es_ES", {"es", "es-es", "es_ES", "es_es"}},
    {"es_LA", {"es-la", "es_LA", "es_la"}},
    {"es_NA", {"es-na", "es_NA", "es_na"}},
    {"es_MX", {"es-mx", "es_MX", "es_mx"}},
    {"fi_FI", {"fi", "fi-fi", "fi_FI", "fi_fi"}},
    {"fr_FR", {"fr", "fr-fr", "fr_FR", "fr_fr"}},
    {"fr_CA", {"fr-ca", "fr_CA", "fr_ca"}},
    {"hu_HU", {"hu", "hu-hu", "hu_HU", "hu_hu"}},
    {"id_ID", {"id", "id-id", "id_ID", "id_id"}},
    {"it_IT", {"it", "it-it", "it_IT", "it_it"}},
    {"ja_JP", {"ja", "ja-jp", "ja_JP", "ja_jp"}},
    {"ko_KR", {"ko", "ko-kr", "ko_KR", "ko_kr"}},
    {"nb_NO", {"nb", "nb-no", "nb_NO", "nb_no"}},
    {"nl_NL", {"nl", "nl-nl", "nl_NL", "nl_nl"}},
    {"pl_PL", {"pl", "pl-pl", "pl_PL", "pl_pl"}},
    {"pt_BR", {"pt", "pt-br", "pt_BR", "pt_br"}},
    {"ro_RO", {"ro", "ro-ro", "ro_RO", "ro_ro"}},
    {"ru_RU", {"ru", "ru-ru", "ru_RU", "ru_ru"}},
    {"sv_SE", {"sv", "sv-se", "sv_SE", "sv_se"}},
    {"th_TH", {"th", "th-th", "th_TH", "th_th"}},
    {"tr_TR", {"tr", "tr-tr", "tr_TR", "tr_tr"}},
    {"uk_UA", {"uk", "uk-ua", "uk_UA", "uk_ua"}},
    {"vi_VN", {"vi", "vi-vn", "vi_VN", "vi_vn"}},
    {"zh_CN", {"zh", "zh-cn", "zh_CN", "zh_cn", "zh-Hans"}},
    {"zh_TW", {"zh-hk", "zh_HK", "zh-Hant", "zh-tw", "zh_TW", "zh_tw"}},
};

bool lookUp(std::map<std::string, std::string> const &table, std::string const &candidate,
            std::string &out) {
    auto found = table.find(candidate);
    if (found == table.end())
        return false;
    out = found->second;
    return true;
}

bool equalsIgnoringCase(std::string const &text, char const *other) {
    return ::strcasecmp(text.c_str(), other) == 0;
}

} // namespace

std::map<std::string, std::string> const &GetOrvekLanguageConversionTable() {
    // A function-local static is initialised exactly once, and concurrent first callers wait
    // for it to be complete.
    static std::map<std::string, std::string> const table = [] {
        std::map<std::string, std::string> built;
        for (LanguageRow const &row : kLanguageRows) {
            for (char const *spelling : row.spellings) {
                if (spelling)
                    built.emplace(spelling, row.code);
            }
        }
        return built;
    }();
    return table;
}

bool Convert1766ToOrvekLanguage(std::string const &tag, std::string &out) {
    std::map<std::string, std::string> const &table = GetOrvekLanguageConversionTable();
    std::string candidate = tag;
    if (lookUp(table, candidate, out))
        return true;
    if (candidate.size() >= 8) {
        candidate.resize(7);
        if (lookUp(table, candidate, out))
            return true;
    }
    if (candidate.size() >= 6) {
        candidate.resize(5);
        if (lookUp(table, candidate, out))
            return true;
    }
    for (char &c : candidate)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lookUp(table, candidate, out))
        return true;
    if (candidate.empty())
        return false;
    std::size_t cut = candidate.find('-');
    if (cut == std::string::npos)
        cut = candidate.find('_');
    if (cut == std::string::npos)
        return false;
    candidate.resize(cut);
    return lookUp(table, candidate, out);
}

namespace ZOLTUtils {
namespace LocalizationUtils {

bool GetOSLocale(std::string &out) {
    for (std::string const &language : platform::preferredLanguages()) {
        if (equalsIgnoringCase(language, "ar")) {
            std::string identifier = platform::currentLocaleIdentifier();
            bool maghreb = equalsIgnoringCase(identifier, "ar_DZ") ||
                           equalsIgnoringCase(identifier, "ar_TN") ||
                           equalsIgnoringCase(identifier, "ar_MA");
            out = maghreb ? "fr_MA" : "en_AE";
            break;
        }
        if (equalsIgnoringCase(language, "he")) {
            out = "en_IL";
            break;
        }
        if (Convert1766ToOrvekLanguage(language, out))
            break;
    }
    if (out.empty())
        out = "en_US";
    return true;
}

} // namespace LocalizationUtils
} // namespace ZOLTUtils
