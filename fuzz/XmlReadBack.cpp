#include "XmlReadBack.h"

#include <iterator>
#include <map>
#include <vector>

#include "FuzzSupport.h"

using ZOLTUtils::XMLParser1;

namespace fuzz {

namespace {

bool isLayout(std::string const& text) {
    return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// A node's children as the comparison sees them: the children that are not comments, runs
// of adjacent texts joined into one, runs of white space only left out.
struct Child {
    void* node; // null for a text run
    std::string text;
};

std::vector<Child> childrenOf(XMLParser1& parser, void* node) {
    std::vector<Child> children;
    int count = 0;
    void* list = parser.getChildrenNodeList(node, &count);
    bool inText = false;
    for (int i = 0; i < count; ++i) {
        void* child = parser.getNodeAtIndexFromNodeList(list, i);
        FUZZ_CHECK(child != nullptr, "a child of a children list is there");
        std::string tag;
        if (parser.getNodeTag(child, tag)) {
            children.push_back({child, {}});
            inText = false;
            continue;
        }
        std::string value;
        FUZZ_CHECK(parser.getNodeValueAtIndexFromNodeList(list, i, value),
                   "a text child has a value");
        if (!inText)
            children.push_back({nullptr, {}});
        children.back().text += value;
        inText = true;
    }
    std::vector<Child> kept;
    for (Child& child : children) {
        if (child.node || !isLayout(child.text))
            kept.push_back(std::move(child));
    }
    return kept;
}

// The name-to-value maps of two nodes without children are the same; a value of white space
// alone stands for no value: it is layout the loader may have dropped.
bool sameValue(std::map<std::string, std::string> const& a,
               std::map<std::string, std::string> const& b) {
    if (a.size() != b.size())
        return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (x->first != y->first ||
            (x->second != y->second && !(isLayout(x->second) && isLayout(y->second))))
            return false;
    }
    return true;
}

// The attributes without namespace declarations: an attribute named "xmlns:p" that an edit
// added is written as the declaration it spells, which the loader keeps as a declaration.
std::map<std::string, std::string> attributesOf(XMLParser1& parser, void* node) {
    std::map<std::string, std::string> attributes = parser.getAttrsMapOfNode(node);
    for (auto it = attributes.begin(); it != attributes.end();) {
        bool declaration = it->first == "xmlns" || it->first.compare(0, 6, "xmlns:") == 0;
        it = declaration ? attributes.erase(it) : std::next(it);
    }
    return attributes;
}

bool compare(XMLParser1& pa, void* a, XMLParser1& pb, void* b, int depth, std::string& where) {
    std::string tagA, tagB;
    bool namedA = pa.getNodeTag(a, tagA);
    bool namedB = pb.getNodeTag(b, tagB);
    if (namedA != namedB || tagA != tagB) {
        where = "node name " + quoted(tagA) + " against " + quoted(tagB);
        return false;
    }
    if (attributesOf(pa, a) != attributesOf(pb, b)) {
        where = "attributes of " + quoted(tagA);
        return false;
    }
    if (depth > 300) {
        where = "deeper than the loader allows";
        return false;
    }
    std::vector<Child> childrenA = childrenOf(pa, a);
    std::vector<Child> childrenB = childrenOf(pb, b);
    if (childrenA.size() != childrenB.size()) {
        where = "number of children of " + quoted(tagA);
        return false;
    }
    if (childrenA.empty() && !sameValue(pa.getMapOfNode(a), pb.getMapOfNode(b))) {
        where = "value of " + quoted(tagA);
        return false;
    }
    for (std::size_t i = 0; i < childrenA.size(); ++i) {
        Child const& x = childrenA[i];
        Child const& y = childrenB[i];
        if (!x.node || !y.node) {
            if (x.node || y.node || x.text != y.text) {
                where = "text under " + quoted(tagA) + ": " + quoted(x.text) + " against " +
                        quoted(y.text);
                return false;
            }
            continue;
        }
        if (!compare(pa, x.node, pb, y.node, depth + 1, where)) {
            where = quoted(tagA) + " > " + where;
            return false;
        }
    }
    return true;
}

} // namespace

bool sameSubtree(XMLParser1& pa, void* a, XMLParser1& pb, void* b, std::string& where) {
    return compare(pa, a, pb, b, 0, where);
}

void checkReadsBack(XMLParser1& parser) {
    // A document whose root element was deleted is written as a declaration alone, which no
    // loader takes for a document.
    void* root = nullptr;
    if (!parser.getRootNode(root) || !root)
        return;
    std::string text;
    if (!parser.getXMLString(text))
        return; // a document that cannot be written as UTF-8 may fail
    FUZZ_CHECK(isUTF8(text), "getXMLString gives UTF-8", quoted(text));
    XMLParser1 again;
    FUZZ_CHECK(again.initWithXMLString(text), "what getXMLString wrote loads again",
               quoted(text) + "\n" + lastUtilityMessage());
    std::string where;
    FUZZ_CHECK(sameSubtree(parser, parser.getNodeForXQuery("/"), again, again.getNodeForXQuery("/"),
                           where),
               "what getXMLString wrote loads as the same document",
               where + "\nwritten: " + quoted(text));
    std::string second;
    FUZZ_CHECK(again.getXMLString(second), "a loaded document can be written");
    XMLParser1 third;
    FUZZ_CHECK(third.initWithXMLString(second), "the second writing loads again",
               quoted(second) + "\n" + lastUtilityMessage());
    std::string stable;
    FUZZ_CHECK(third.getXMLString(stable) && stable == second,
               "writing a written document again gives the same text",
               quoted(second) + "\nthen: " + quoted(stable));
}

} // namespace fuzz
