// The driver-XML completion: the host's driver XML, install folder and install language come
// from the input. A text that is no XML document must pass unchanged; a document must come
// out as a text that loads again, with the "RequestInfo" section completed: the host's
// "InstallDir" and "InstallLanguage" when the document had none (the given texts exactly,
// when XML can hold them), an existing one untouched, and "deleteUserPreferences" "false"
// last; without these the document must be the host's.
//
// Input: part 0 one byte whose three low bits leave the driver XML, the install folder and
// the language null; part 1 the driver XML; part 2 the install folder; part 3 the language.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "XmlReadBack.h"
#include "driver/PIMDriverInterface.h"
#include "utils/XMLParser1.h"

using ZOLTUtils::XMLParser1;

namespace {

// The part as the C string the host passes: up to its first NUL, or null.
struct HostText {
    HostText(std::string const& part, bool null) : bytes(part.begin(), part.end()) {
        bytes.push_back('\0');
        pointer = null ? nullptr : bytes.data();
    }
    std::vector<char> bytes;
    char const* pointer;
    std::string text() const { return pointer ? pointer : ""; }
};

bool keptAsItIs(std::string const& text) {
    return fuzz::isUTF8(text) && fuzz::isXmlText(text);
}

std::string valueOf(XMLParser1& parser, std::string const& query, bool& found) {
    std::string text;
    found = parser.stringValueForXQuery(query, text);
    return text;
}

// The added element's text: the host's text, or the one the document already had.
void checkAdded(XMLParser1& before, XMLParser1& after, bool isDriverInfo, char const* name,
                HostText const& given) {
    if (!isDriverInfo)
        return;
    std::string const query = std::string("/DriverInfo/RequestInfo/") + name;
    bool had = false;
    std::string const old = valueOf(before, query, had);
    bool has = false;
    std::string const now = valueOf(after, query, has);
    if (had) {
        FUZZ_CHECK(has && now == old, "an element the host's document had stays", name);
    } else if (given.pointer && keptAsItIs(given.text())) {
        FUZZ_CHECK(has && now == given.text(), "the host's text is added", name);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    fuzz::keepUtilityMessages();
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    fuzz::Bytes flags(fuzz::part(parts, 0));
    std::uint8_t nulls = flags.byte();
    HostText request(fuzz::part(parts, 1), nulls & 1);
    HostText installDir(fuzz::part(parts, 2), nulls & 2);
    HostText language(fuzz::part(parts, 3), nulls & 4);

    NRIMProductInstallationInfo info{};
    info.requestData = request.pointer;
    info.installDir = installDir.pointer;
    info.installLanguage = language.pointer;
    info.actionName = "install";

    PIMDriverInterface driver;
    std::string const result = driver.preProcessDriverXML(&info);

    XMLParser1 before;
    void* root = nullptr;
    if (!before.initWithXMLString(request.text()) || !before.getRootNode(root) || !root) {
        FUZZ_CHECK(result == request.text(), "a text that is no document passes unchanged",
                   fuzz::quoted(result));
        return 0;
    }
    XMLParser1 after;
    FUZZ_CHECK(after.initWithXMLString(result), "the completed driver XML loads",
               fuzz::quoted(result));
    fuzz::checkReadsBack(after);

    bool const isDriverInfo = before.nodeExistsXQuery("/DriverInfo");
    checkAdded(before, after, isDriverInfo, "InstallDir", installDir);
    checkAdded(before, after, isDriverInfo, "InstallLanguage", language);
    // The flag is appended last to the section the completion used: the first RequestInfo of
    // DriverInfo, or else a new one, the root's last child.
    bool const hadSection = before.nodeExistsXQuery("/DriverInfo/RequestInfo");
    std::string const section =
        hadSection ? "/DriverInfo/RequestInfo[1]" : "/*/RequestInfo[last()]";
    bool found = false;
    std::string const last = valueOf(after, "name(" + section + "/*[last()])", found);
    std::string const flag = valueOf(after, section + "/*[last()]", found);
    FUZZ_CHECK(last == "deleteUserPreferences" && flag == "false",
               "deleteUserPreferences false comes last", fuzz::quoted(result));

    // Without what the completion added, the host's document is as it came.
    if (!hadSection) {
        after.deleteNode(after.getNodeForXQuery("/*/*[last()]"));
    } else {
        int added = 1;
        added +=
            installDir.pointer && !before.nodeExistsXQuery("/DriverInfo/RequestInfo/InstallDir");
        added +=
            language.pointer && !before.nodeExistsXQuery("/DriverInfo/RequestInfo/InstallLanguage");
        for (int i = 0; i < added; ++i)
            after.deleteNode(after.getNodeForXQuery(section + "/*[last()]"));
    }
    std::string where;
    FUZZ_CHECK(fuzz::sameSubtree(before, before.getNodeForXQuery("/"), after,
                                 after.getNodeForXQuery("/"), where),
               "the completion keeps the host's document", where + "\n" + fuzz::quoted(result));
    return 0;
}
