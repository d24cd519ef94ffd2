// The libxml2 side of ZOLTUtils::XMLParser1, shared by its sources: what the parser retains,
// the hold counts that keep nodes alive, moving and freeing subtrees, error capture and
// serialisation. Not for use outside the XMLParser1 sources.
//
// Ownership model. A libxml2 tree frees every node under it, so handles that outlive their
// place in a tree need care. Each node carries in its _private field the number of holders
// that keep it (lists of any parser, the parser that created it). A node that leaves a tree
// while it is held becomes an orphan: it is adopted into a small holder document of its own
// (so that its namespaces, entities and IDs never point into a document that may end) and
// is freed when its last holder lets it go. Before any subtree is freed, its held
// descendants are taken out as orphans in the same way. Document nodes are never held: a
// document lives exactly as long as the parser that loaded it.
#pragma once

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ZOLTUtils {
namespace XMLParser1Internal {

// One entry of XMLParser1::retainedObjects for a document or a list. A list handle is a
// pointer to its Retained. A created element is no Retained: its entry is the element's own
// pointer with the lowest bit set (see tagElement), and it carries one hold of the parser.
struct Retained {
    enum class Kind { Document, List };
    Kind kind;
    xmlDocPtr document = nullptr;  // Kind::Document
    std::vector<xmlNodePtr> nodes; // Kind::List: the nodes
    // The nodes of `nodes` that carry a hold of this entry. Document nodes carry none: the
    // document may be freed before the list, and is never looked at again then.
    std::vector<xmlNodePtr> held;
};

// Adds a hold of the entry on node when node can carry one.
void holdFor(Retained& entry, xmlNodePtr node);

// The entry of a created element in retainedObjects. Nodes are allocated with at least the
// alignment of a pointer, so the lowest bit tells an element from a Retained.
inline void* tagElement(xmlNodePtr element) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(element) | 1u);
}
inline bool isTaggedElement(void* entry) {
    return (reinterpret_cast<uintptr_t>(entry) & 1u) != 0;
}
inline xmlNodePtr taggedElement(void* entry) {
    return reinterpret_cast<xmlNodePtr>(reinterpret_cast<uintptr_t>(entry) & ~uintptr_t(1));
}

// libxml2 set up once per process (xmlInitParser), before the first parse or query.
void initialiseLibrary();

// The places where libxml2 keeps this thread's error handlers.
struct ErrorHandlerSlots;

// Collects the errors libxml2 reports on this thread while it lives, so that nothing is
// printed to stderr; restores the thread's previous handlers when it ends. Every operation
// of the parser that calls into libxml2 runs inside one (libxml2 reports allocation
// failures, unknown encodings and buffer limits on its own), so it costs a few stores.
class ErrorCapture {
public:
    ErrorCapture();
    ~ErrorCapture();
    ErrorCapture(const ErrorCapture&) = delete;
    ErrorCapture& operator=(const ErrorCapture&) = delete;

    bool hasError() const { return !description_.empty(); }
    // The first error: its message and, when known, its line.
    const std::string& description() const { return description_; }
    void record(const xmlError* error);
    void recordText(const std::string& text);

private:
    std::string description_;
    ErrorHandlerSlots* slots_;
    xmlStructuredErrorFunc savedStructured_;
    void* savedStructuredContext_;
    xmlGenericErrorFunc savedGeneric_;
    void* savedGenericContext_;
};

bool isValidUTF8(const std::string& text);
// True when xmlSafeText would give the text back unchanged.
bool isXmlSafeText(const std::string& text);
// The text with every byte that is no valid UTF-8, and every character XML 1.0 does not allow
// (NUL, most control characters, U+FFFE, U+FFFF), replaced by U+FFFD, so that a document
// holding it can always be written and read back.
std::string xmlSafeText(const std::string& text);

// Node kinds as the platform sees them.
bool isTreeNode(xmlNodePtr node); // element, text, CDATA, entity reference, PI, comment
bool hasName(xmlNodePtr node);    // element, attribute, PI, entity reference
bool isComment(xmlNodePtr node);
bool isTextLike(xmlNodePtr node); // text or CDATA
// The qualified name (prefix:local) of a node that has one.
std::string qualifiedName(xmlNodePtr node);
// The node's string value; false when it has none.
bool stringValue(xmlNodePtr node, std::string& value);
// The children the platform shows: none for attributes and entity references, no DTD.
std::vector<xmlNodePtr> visibleChildren(xmlNodePtr node);

// Hold counting (document nodes and namespace nodes are ignored).
void hold(xmlNodePtr node);
void release(xmlNodePtr node);
// Lets one hold go like release, but frees nothing: true when that was the node's last hold
// and it is in no tree, so that freeOrphan must end it.
bool dropHold(xmlNodePtr node);
// Frees a node that is in no tree and that nobody holds, after taking out its held
// descendants.
void freeOrphan(xmlNodePtr node);

// The namespace that prefix stands for at node (an element, or a document for none but
// "xml"), or null when it is not declared there.
xmlNsPtr namespaceInScope(xmlNodePtr node, const std::string& prefix);
// A new element named prefix:local (local alone for no prefix), orphan in a holder document
// of its own, holding nothing yet; null when libxml2 makes none. No prefix is declared
// without a parent, so "xml" is the only one it takes.
xmlNodePtr newOrphanElement(const std::string& prefix, const char* local,
                            const std::string& value);
// A new element named local in namespace ns (declared in parent's scope, or null), made in
// parent's document and linked as parent's last child, holding nothing yet; null, with
// nothing linked, when libxml2 makes none. canTakeNewElement must hold.
xmlNodePtr newChildElement(xmlNodePtr parent, xmlNsPtr ns, const char* local,
                           const std::string& value);
// The reader refuses a namespace declaration whose value libxml2 cannot parse as a URI
// reference (a space, "<", a line end, a byte outside ASCII), so a declaration added with
// such a value would make a text that does not read again. The empty value (no default
// namespace) is fine.
bool namespaceNameReadsBack(const std::string& uri);
// Declares prefix (empty: the default namespace) as uri on element, as an xmlns attribute of
// that name would in the text: an existing declaration of the prefix on the element takes
// the new uri, and whatever in its subtree used the prefix as declared further out now
// names the new declaration. False when libxml2 makes none.
bool declareNamespace(xmlNodePtr element, const std::string& prefix, const std::string& uri);
// Can parent take child as its last child?
bool canTakeChild(xmlNodePtr parent, xmlNodePtr child);
// Can parent take a new element, one of no tree, as its last child?
bool canTakeNewElement(xmlNodePtr parent);
// Moves child (with its subtree) to the end of parent's children; canTakeChild must hold.
bool moveUnder(xmlNodePtr child, xmlNodePtr parent);
// Takes a node out of its tree: held, it becomes an orphan; otherwise it is freed.
void detach(xmlNodePtr node);
// Replaces an element's content by one text (none for an empty text), detaching the old
// children as detach() does.
void replaceContent(xmlNodePtr element, const std::string& text);
// Frees a document after taking its held nodes out.
void freeDocument(xmlDocPtr document);

// The number of element levels of the document's tree (1 for a root without children).
size_t documentDepth(xmlDocPtr document);

// Compact XML text of one node (no declaration, UTF-8).
std::string nodeXML(xmlNodePtr node);
// The pretty-printed document in the given encoding (null: as UTF-8 without naming one);
// false when libxml2 cannot serialise into that encoding.
bool documentXML(xmlDocPtr document, const char* encoding, std::string& out);

} // namespace XMLParser1Internal
} // namespace ZOLTUtils
