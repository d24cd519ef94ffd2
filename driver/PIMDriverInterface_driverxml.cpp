// Completion of the host's driver XML before "install" and "update" reach the library.
#include "driver/PIMDriverInterface.h"

std::string PIMDriverInterface::preProcessDriverXML(NRIMProductInstallationInfo* info) {
    std::string result = info && info->requestData ? info->requestData : "";
    return result;
}
