// A fixture for the XML parser suites: the fixture root, a recording logger for the parser's
// messages, and the two ways of reading a tree back as text.
#pragma once

#include <string>

#include "support/MachineRootTest.h"
#include "support/RecordingLogger.h"
#include "utils/XMLParser1.h"

namespace kximtest {

class XmlParserTest : public MachineRootTest {
protected:
    // One node without a declaration.
    static std::string compact(ZOLTUtils::XMLParser1& parser, void* node) {
        std::string out;
        EXPECT_TRUE(parser.getXMLStringOfNode(node, out));
        return out;
    }
    // The whole document, pretty-printed.
    static std::string whole(ZOLTUtils::XMLParser1& parser) {
        std::string out;
        EXPECT_TRUE(parser.getXMLString(out));
        return out;
    }
    RecordingLogger logger;
};

} // namespace kximtest
