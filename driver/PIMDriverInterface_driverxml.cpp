// Completion of the host's driver XML before "install" and "update" reach the library.
#include "driver/PIMDriverInterface.h"
#include "utils/XMLParser1.h"

std::string PIMDriverInterface::preProcessDriverXML(NRIMProductInstallationInfo* info) {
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
    if (info->installDir && !parser.getNodeForXQuery("/DriverInfo/RequestInfo/InstallDir"))
        parser.addChildToNode("InstallDir", info->installDir, requestInfo);
    if (info->installLanguage &&
        !parser.getNodeForXQuery("/DriverInfo/RequestInfo/InstallLanguage"))
        parser.addChildToNode("InstallLanguage", info->installLanguage, requestInfo);
    // Always appended, also next to one that is there already.
    parser.addChildToNode("deleteUserPreferences", "false", requestInfo);
    parser.getXMLString(result);
    return result;
}
