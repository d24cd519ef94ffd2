// Completion of the host's driver XML before "install" and "update" reach the library.
#include "driver/PIMDriverInterface.h"
#include "utils/XMLParser1.h"

namespace {

// Adds the host's text as the last child of parent. False when the element was made but does
// not hold the text exactly (the parser puts U+FFFD for bytes that are not UTF-8 and for
// characters XML does not allow): the library would be told something the host never said.
// An addition that fails is the parser's to report, and the completion goes on as before.
bool addHostText(ZOLTUtils::XMLParser1& parser, std::string const& name, char const* text,
                 void* parent) {
    void* added = nullptr;
    if (!parser.addChildToNode(name, text, parent, added) || !added)
        return true;
    auto const held = parser.getMapOfNode(added);
    auto const value = held.find(name);
    return value != held.end() && value->second == text;
}

} // namespace

std::string PIMDriverInterface::preProcessDriverXML(NRIMProductInstallationInfo* info,
                                                    std::string* refused) {
    if (refused)
        refused->clear();
    std::string result = info && info->requestData ? info->requestData : "";
    if (!info)
        return result;
    // A text that does not parse leaves root null: every addition below then fails (the
    // parser reports each at level 20), getXMLString fails too, and the text goes on as it
    // came.
    ZOLTUtils::XMLParser1 parser;
    parser.initWithXMLString(result);
    void* root = nullptr;
    parser.getRootNode(root);

    // The root is used whatever its name: a document whose root is not "DriverInfo" gets a
    // new "RequestInfo" under its root, and the look-ups below find nothing in it.
    void* requestInfo = parser.getNodeForXQuery("/DriverInfo/RequestInfo");
    if (!requestInfo)
        parser.addChildToNode("RequestInfo", "", root, requestInfo);
    // An element the host already gave is never overwritten.
    if (info->installDir && !parser.getNodeForXQuery("/DriverInfo/RequestInfo/InstallDir") &&
        !addHostText(parser, "InstallDir", info->installDir, requestInfo) && refused)
        *refused = "InstallDir";
    if (info->installLanguage &&
        !parser.getNodeForXQuery("/DriverInfo/RequestInfo/InstallLanguage") &&
        !addHostText(parser, "InstallLanguage", info->installLanguage, requestInfo) && refused &&
        refused->empty())
        *refused = "InstallLanguage";
    // Always appended, also next to one that is there already.
    parser.addChildToNode("deleteUserPreferences", "false", requestInfo);
    parser.getXMLString(result);
    return result;
}
