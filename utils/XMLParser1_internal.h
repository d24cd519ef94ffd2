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

#include <string>
#include <vector>

namespace ZOLTUtils {
namespace XMLParser1Internal {

// One entry of XMLParser1::retainedObjects. A list handle is a pointer to its Retained.
struct Retained {
    enum class Kind { Document, List, Element };
    Kind kind;
    xmlDocPtr document = nullptr;  // Kind::Document
    std::vector<xmlNodePtr> nodes; // Kind::List: the nodes; Kind::Element: the one element
    // The nodes of `nodes` that carry a hold of this entry. Document nodes carry none: the
    // document may be freed before the list, and is never looked at again then.
    std::vector<xmlNodePtr> held;
};

// Adds a hold of the entry on node when node can carry one.
void holdFor(Retained& entry, xmlNodePtr node);

// libxml2 set up once per process (xmlInitParser), before the first parse or query.
void initialiseLibrary();

// Collects the errors libxml2 reports on this thread while it lives, so that nothing is
// printed to stderr; restores the thread's previous handlers when it ends.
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
    xmlStructuredErrorFunc savedStructured_;
    void* savedStructuredContext_;
    xmlGenericErrorFunc savedGeneric_;
    void* savedGenericContext_;
};

bool isValidUTF8(const std::string& text);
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

// A new element, orphan in a holder document of its own, holding nothing yet; null when
// libxml2 makes none.
xmlNodePtr newOrphanElement(const std::string& name, const std::string& value);
// Can parent take child as its last child?
bool canTakeChild(xmlNodePtr parent, xmlNodePtr child);
// Moves child (with its subtree) to the end of parent's children; canTakeChild must hold.
bool moveUnder(xmlNodePtr child, xmlNodePtr parent);
// Takes a node out of its tree: held, it becomes an orphan; otherwise it is freed.
void detach(xmlNodePtr node);
// Replaces an element's content by one text (none for an empty text), detaching the old
// children as detach() does.
void replaceContent(xmlNodePtr element, const std::string& text);
// Frees a document after taking its held nodes out.
void freeDocument(xmlDocPtr document);

// Compact XML text of one node (no declaration, UTF-8).
std::string nodeXML(xmlNodePtr node);
// The pretty-printed document in the given encoding (null: as UTF-8 without naming one);
// false when libxml2 cannot serialise into that encoding.
bool documentXML(xmlDocPtr document, const char* encoding, std::string& out);

} // namespace XMLParser1Internal
} // namespace ZOLTUtils
