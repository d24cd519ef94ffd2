// XML documents: a document loaded from the input, then look-ups, node walks and edits chosen
// by the input, on that parser and on a second one, between which nodes also move. Whatever
// was done, a parser's document that getXMLString gives as text must be UTF-8, must load
// again and must be the same document: the same names, attributes, processing instructions
// and texts in the same places (layout white space aside, which the loader drops), and
// written once more it must give the same text.
//
// A document nested deeper than 256 levels must not load, and the text of a loaded one (its
// entities expanded) must not be many times longer than the document.
//
// Input: part 0 the document; part 1 the operations, one byte each, the bytes after it
// choosing the nodes it works on; parts 2 and on the texts the operations take in turn
// (queries, names, values, the second parser's document), then a fixed set of texts.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "XmlReadBack.h"
#include "utils/XMLParser1.h"

using ZOLTUtils::XMLParser1;

namespace {

char const* const kFixedTexts[] = {
    "/*",
    "//*",
    "//@*",
    "//text()",
    "//comment()",
    "//processing-instruction()",
    "/",
    "/*/*[1]",
    "//*[last()]",
    "count(//*)",
    "string(/*)",
    "name(/*)",
    "a",
    "b",
    "p:x",
    "xmlns:p",
    "xml:lang",
    "value",
    "",
    " ",
    "x--><Injected admin='1'/><!--y",
    "a?>b",
    "&amp;<>\"'",
    "<a/>",
    "<p:x xmlns:p='urn:p'><p:y p:z='1'/></p:x>",
    "<!DOCTYPE d [<!ENTITY e 'text'>]><d>&e;</d>",
};

// The texts the operations take: the input's own, then the fixed ones over and over.
class Texts {
public:
    explicit Texts(std::vector<std::string> const& parts) : parts_(parts) {}
    std::string next() {
        if (2 + taken_ < parts_.size())
            return parts_[2 + taken_++];
        return kFixedTexts[fixed_++ % (sizeof kFixedTexts / sizeof *kFixedTexts)];
    }

private:
    std::vector<std::string> const& parts_;
    std::size_t taken_ = 0;
    std::size_t fixed_ = 0;
};

// Reads everything a caller can read of a subtree.
void walk(XMLParser1& parser, void* node, int depth) {
    if (!node || depth > 300)
        return;
    std::string text;
    parser.getNodeTag(node, text);
    parser.getMapOfNode(node);
    parser.getMapFromNode(node);
    parser.getAttrsMapOfNode(node);
    if (parser.getXMLStringOfNode(node, text))
        FUZZ_CHECK(fuzz::isUTF8(text), "a node's XML text is UTF-8", fuzz::quoted(text));
    int count = 0;
    void* list = parser.getChildrenNodeList(node, &count);
    FUZZ_CHECK(count == 0 || list != nullptr, "a children list with a count is there");
    for (int i = 0; i < count; ++i)
        walk(parser, parser.getNodeAtIndexFromNodeList(list, i), depth + 1);
}

struct HeldList {
    XMLParser1* parser;
    void* list;
    int count;
};

class Session {
public:
    explicit Session(std::vector<std::string> const& parts)
        : texts_(parts), ops_(fuzz::part(parts, 1)) {
        std::string const& document = fuzz::part(parts, 0);
        if (a_.initWithXMLString(document)) {
            std::string deeper;
            a_.stringValueForXQuery("boolean(//*[count(ancestor::*) >= 256])", deeper);
            FUZZ_CHECK(deeper == "false", "a document nested deeper than 256 levels is refused");
            std::string length;
            if (a_.stringValueForXQuery("string-length(/)", length))
                FUZZ_CHECK(std::stod(length) <= fuzz::kMostExpansion * document.size() + 65536,
                           "a document's text is not many times the document", length);
        }
    }

    void run() {
        for (int steps = 0; !ops_.atEnd() && steps < 256; ++steps)
            step(ops_.byte());
        fuzz::checkReadsBack(a_);
        fuzz::checkReadsBack(b_);
    }

private:
    XMLParser1& parserFor(std::uint8_t op) { return op & 0x80 ? b_ : a_; }

    // A node that the contract keeps alive: one of a list or one a parser created.
    void* pick() {
        std::uint8_t choice = ops_.byte();
        if (nodes_.empty() || choice == 0xFF)
            return nullptr;
        return nodes_[choice % nodes_.size()];
    }

    void keep(void* node) {
        if (node)
            nodes_.push_back(node);
    }

    void keepList(XMLParser1& parser, void* list, int count) {
        if (!list)
            return;
        lists_.push_back({&parser, list, count});
        for (int i = 0; i < count && i < 8; ++i) {
            void* node = parser.getNodeAtIndexFromNodeList(list, i);
            if (parser.isInitialized())
                FUZZ_CHECK(node != nullptr, "a node at an index below the count is there");
            keep(node);
        }
        if (parser.isInitialized())
            FUZZ_CHECK(parser.getNodeAtIndexFromNodeList(list, count) == nullptr &&
                           parser.getNodeAtIndexFromNodeList(list, -1) == nullptr,
                       "no node outside a list's count");
    }

    void step(std::uint8_t op) {
        XMLParser1& parser = parserFor(op);
        std::string out;
        switch ((op & 0x7F) % 20) {
        case 0:
            parser.nodeExistsXQuery(texts_.next());
            break;
        case 1:
            parser.stringValueForXQuery(texts_.next(), out);
            break;
        case 2: {
            std::vector<std::string> values(1, "kept");
            int count = -1;
            if (parser.stringValueListForXQuery(texts_.next(), values, &count))
                FUZZ_CHECK(count >= 0 && values.size() == 1u + static_cast<unsigned>(count) &&
                               values.front() == "kept",
                           "a value list appends what it counts");
            break;
        }
        case 3:
            keep(parser.getNodeForXQuery(texts_.next()));
            break;
        case 4: {
            int count = -1;
            void* list = parser.getNodeListForXQuery(texts_.next(), &count);
            FUZZ_CHECK(count >= 0 && (list != nullptr || count == 0), "a node list's count");
            keepList(parser, list, count);
            break;
        }
        case 5: {
            void* root = nullptr;
            if (parser.getRootNode(root)) {
                void* held = parser.getNodeForXQuery("/*");
                FUZZ_CHECK(root == held, "the root node is the one /* selects");
                keep(held);
            }
            break;
        }
        case 6: {
            int count = -1;
            void* list = parser.getChildrenNodeList(pick(), &count);
            FUZZ_CHECK(count >= 0, "a children list's count");
            keepList(parser, list, count);
            break;
        }
        case 7: {
            void* node = pick();
            std::uint8_t which = ops_.byte() % 3;
            bool done = which == 0   ? parser.getXMLStringOfNode(node, out)
                        : which == 1 ? parser.getNodeXMLString(node, out)
                                     : parser.getNodeFirstChildString(node, out);
            if (done)
                FUZZ_CHECK(fuzz::isUTF8(out), "a node's XML text is UTF-8", fuzz::quoted(out));
            break;
        }
        case 8:
            walk(parser, pick(), 0);
            break;
        case 9: {
            std::string name = texts_.next();
            void* node = nullptr;
            if (parser.createNodeWithNameAndValue(name, texts_.next(), node))
                keep(node);
            break;
        }
        case 10: {
            std::string name = texts_.next();
            std::string value = texts_.next();
            void* node = nullptr;
            if (parser.addChildToNode(name, value, pick(), node))
                keep(node);
            break;
        }
        case 11: {
            void* child = pick();
            parser.addChildToNode(child, pick());
            break;
        }
        case 12:
            FUZZ_CHECK(parser.deleteNode(pick()), "deleteNode succeeds");
            break;
        case 13: {
            void* node = pick();
            std::string name = texts_.next();
            parser.addAttributeToNode(node, name, texts_.next());
            break;
        }
        case 14: {
            std::string query = texts_.next();
            parser.setValueForXQuery(query, texts_.next());
            break;
        }
        case 15: {
            bool loaded = parser.isInitialized();
            bool done = parser.initWithXMLString(texts_.next());
            FUZZ_CHECK(!(loaded && done), "a loaded parser refuses a second document");
            break;
        }
        case 16: {
            if (lists_.empty())
                break;
            HeldList const& held = lists_[ops_.byte() % lists_.size()];
            int index = static_cast<int>(ops_.byte()) - 1;
            bool got = held.parser->getNodeValueAtIndexFromNodeList(held.list, index, out);
            if (held.parser->isInitialized())
                FUZZ_CHECK(got == (index >= 0 && index < held.count),
                           "a list gives a value exactly inside its count");
            break;
        }
        case 17:
            fuzz::checkReadsBack(parser);
            break;
        case 18:
            FUZZ_CHECK(parser.isInitialized() == !parser.isInvalidAccess(),
                       "isInvalidAccess is the opposite of isInitialized");
            break;
        default:
            if (parser.isInitialized())
                walk(parser, parser.getNodeForXQuery("/"), 0);
            break;
        }
    }

    Texts texts_;
    fuzz::Bytes ops_;
    // Declared before the nodes and lists, which they hold, and destroyed after them.
    XMLParser1 a_;
    XMLParser1 b_;
    std::vector<void*> nodes_;
    std::vector<HeldList> lists_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
    fuzz::keepUtilityMessages();
    std::vector<std::string> const parts = fuzz::splitParts(data, size);
    Session session(parts);
    session.run();
    return 0;
}
