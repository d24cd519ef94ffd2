// ZOLTUtils::XMLParser1: one XML document held in memory, loaded from a file or a text,
// queried with XPath 1.0 expressions (the "XQuery" look-ups), edited node by node and given
// back as text or as a UTF-8 file.
//
// Nodes and node lists are opaque handles (void*) that the caller never frees. A list lives
// until the parser that made it is destroyed. A node lives while a live document tree holds
// it, while a list of some parser holds it, or, for an element that a parser created, until
// that parser is destroyed; a node moved into another parser's tree lives with that tree.
// Destroying a parser releases everything it holds, first to last.
//
// Error contract: operations return false, null or an empty map on failure, leave their out
// arguments untouched then, and report through the utilities' logging rule (utils/ZOLTUtils.h)
// with the component "XMLParser", the parser's own logger standing for the logger argument.
// Nothing here throws, except an exhausted allocation. A parser is used by one thread at a
// time; separate parsers may be used on separate threads.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace ZOLTUtils {

class XMLParser1 {
public:
    XMLParser1();
    explicit XMLParser1(void* logger);
    ~XMLParser1();
    XMLParser1(const XMLParser1&) = delete;
    XMLParser1& operator=(const XMLParser1&) = delete;

    void setLogger(void* logger);
    bool isInitialized();
    // True, with "XML Not initialized", while no document is held.
    bool isInvalidAccess();

    // ---- Loading: false on failure; a loaded parser refuses a second load ----
    // Both loads drop blank texts between elements, never load an external DTD, refuse a
    // document that declares any entity (so none is ever expanded or loaded) and refuse
    // nesting deeper than kMaxDepth levels.
    bool initWithXMLPath(std::string const& path);
    // The text is read as UTF-8 whatever encoding its declaration names; a text that is not
    // valid UTF-8, or longer than kMaxTextBytes, is refused.
    bool initWithXMLString(std::string const& xml);

    // The reader's limits.
    static constexpr size_t kMaxDepth = 256;
    static constexpr size_t kMaxTextBytes = 10000000;
    // True when xml, this document's text as getXMLString gave it, is within the reader's
    // limits, so that initWithXMLString takes it back: an edited or assembled document may
    // nest deeper than any text the reader takes. False without a document.
    bool readsBack(std::string const& xml);

    // ---- Look-ups, evaluated with the document node as context ----
    // A query whose result is a number, a text or a truth value selects no node; the
    // string look-ups take that value as their one result. A query that is not valid UTF-8
    // counts as one the engine rejects. Namespace nodes are never handed out.
    bool nodeExistsXQuery(std::string const& query);
    bool stringValueForXQuery(std::string const& query, std::string& value);
    // Appends to values (never cleared); count, when given, receives the number appended.
    bool stringValueListForXQuery(std::string const& query, std::vector<std::string>& values,
                                  int* count);
    void* getNodeForXQuery(std::string const& query);
    void* getNodeListForXQuery(std::string const& query, int* count);

    // ---- Node to text ----
    // The node's own compact XML text.
    bool getXMLStringOfNode(void* node, std::string& out);
    // The XML text of the node's first child that is not a comment.
    bool getNodeXMLString(void* node, std::string& out);
    // The XML text of the node's first child of any kind.
    bool getNodeFirstChildString(void* node, std::string& out);

    // ---- Whole document ----
    // Pretty-printed in libxml2's form (declaration line, two-blank indentation, an empty
    // element as <x/>), in the document's declared encoding. out is always UTF-8: when that
    // encoding would give bytes that do not read as the same text in UTF-8, or is one that
    // libxml2 does not know, the text is UTF-8 and declares "UTF-8".
    bool getXMLString(std::string& out);
    // Pretty-printed UTF-8 (declaring "UTF-8" in the file; the declaration in memory stays as
    // it was), written atomically. Unless allowLinks, the link rule runs first.
    bool writeXMLToFilePathInUTF8(std::string const& path, bool allowLinks = false);

    // ---- Nodes ----
    bool getRootNode(void*& root);
    // Child name to string value; the first child of a name wins; texts and comments skipped.
    std::map<std::string, std::string> getMapFromNode(void* node);
    // The node's own name to its string value (empty for texts, comments, the document).
    std::map<std::string, std::string> getMapOfNode(void* node);
    std::map<std::string, std::string> getAttrsMapOfNode(void* node);
    bool getNodeTag(void* node, std::string& tag);
    // Every child that is not a comment. Needs no document; count must not be null.
    void* getChildrenNodeList(void* node, int* count);
    void* getNodeAtIndexFromNodeList(void* list, int index);
    bool getNodeValueAtIndexFromNodeList(void* list, int index, std::string& value);

    // ---- Editing; these need no document ----
    // Names must be qualified XML names whose prefix, when they have one, is declared in
    // scope where the name is used ("xml" always is; a new element apart from any tree has
    // no other in scope); no element or attribute is made otherwise. In values, bytes that
    // are not UTF-8 and characters XML does not allow become U+FFFD.
    // A new element without parent, held by this parser until it is destroyed. An empty
    // value gives an element without children.
    bool createNodeWithNameAndValue(std::string const& name, std::string const& value,
                                    void*& newNode);
    bool addChildToNode(std::string const& name, std::string const& value, void* node);
    bool addChildToNode(std::string const& name, std::string const& value, void* node,
                        void*& newNode);
    // Moves newNode (and its subtree) to the end of node's children, within one tree or
    // between the trees of two parsers. Refused, changing nothing, when node cannot take it:
    // a text, comment or attribute parent, a document that has its root element, newNode
    // itself or one of its descendants, or a newNode that is an attribute or a document.
    bool addChildToNode(void* newNode, void* node);
    // Detaches the node from its tree. True also for a null node.
    bool deleteNode(void* node);
    // An attribute of an existing name takes the new value, keeping its place. Elements only.
    // "xmlns" and "xmlns:p" declare the default namespace and the prefix p on the element,
    // as in the text; an empty uri for a prefix, and the reserved prefixes and uris bound
    // otherwise than the standard binds them, are refused.
    bool addAttributeToNode(void* node, std::string const& name, std::string const& value);
    // A comment's value may not hold "--" nor end in "-", a processing instruction's may not
    // hold "?>": each would end the node in the text.
    bool setValueForXQuery(std::string const& query, std::string const& value);

private:
    // The XPath evaluation shared by the look-ups; see XMLParser1.cpp.
    struct QueryResult;
    bool evaluate(std::string const& query, QueryResult& result);
    void* retainList(std::vector<void*>&& nodes);
    // The opening tests of the map and name readers: a document (else "XML Not initialized"
    // and notInitialised) and a node (else "getMapFromNode ... node is null").
    bool canReadNode(void* node, const char* notInitialised);
    // The node at index of a list handed out by this parser, or null after its message.
    void* nodeAtIndex(void* list, int index);
    // Appends a created element to retainedObjects with this parser's hold on it.
    void retainElement(void* element);

    void* logger;
    // Everything this parser holds one reference to, in the order it was taken: documents
    // and lists (as entries of their own) and created elements (tagged pointers).
    std::vector<void*> retainedObjects;
    void* document;
};

} // namespace ZOLTUtils
