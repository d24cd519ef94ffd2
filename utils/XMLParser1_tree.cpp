// The libxml2 side of XMLParser1: hold counts, orphans, moves, error capture, serialisation.
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/uri.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <utility>

#include "utils/XMLParser1_internal.h"

namespace ZOLTUtils {
namespace XMLParser1Internal {

namespace {

// Marks the holder documents of orphans (their _private field points here).
char kHolderMarker;

bool isHolderDocument(xmlDocPtr document) {
    return document && document->_private == &kHolderMarker;
}

xmlDocPtr newHolderDocument() {
    xmlDocPtr holder = xmlNewDoc(BAD_CAST "1.0");
    if (holder)
        holder->_private = &kHolderMarker;
    return holder;
}

bool isDocumentNode(xmlNodePtr node) {
    return node->type == XML_DOCUMENT_NODE || node->type == XML_HTML_DOCUMENT_NODE;
}

intptr_t holdsOf(xmlNodePtr node) {
    return reinterpret_cast<intptr_t>(node->_private);
}

bool holdable(xmlNodePtr node) {
    return node && !isDocumentNode(node) && node->type != XML_NAMESPACE_DECL;
}

void structuredHandler(void* context, xmlErrorPtr error) {
    static_cast<ErrorCapture*>(context)->record(error);
}

void genericHandler(void* context, const char* message, ...) {
    // Only reached by the few reports libxml2 makes without a structured error; the format
    // is not expanded, its text is enough to tell that something failed.
    static_cast<ErrorCapture*>(context)->recordText(message ? message : "error");
}

// Every held node below top (top itself excluded), not descending into held ones: each
// carries its own subtree along.
std::vector<xmlNodePtr> heldDescendants(xmlNodePtr top) {
    std::vector<xmlNodePtr> held;
    // Walked by the nodes' own links, without a stack: every document freed walks its tree,
    // and a parser with static storage duration frees its documents at exit, after the
    // thread's own objects have ended.
    auto heldAttributes = [&held](xmlNodePtr node) {
        if (node->type != XML_ELEMENT_NODE)
            return;
        for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
            if (holdsOf(reinterpret_cast<xmlNodePtr>(attribute)) > 0)
                held.push_back(reinterpret_cast<xmlNodePtr>(attribute));
        }
    };
    auto hasTreeChildren = [](xmlNodePtr node) {
        return (node->type == XML_ELEMENT_NODE || isDocumentNode(node)) && node->children;
    };
    heldAttributes(top);
    xmlNodePtr node = hasTreeChildren(top) ? top->children : nullptr;
    while (node) {
        bool down = false;
        if (isTreeNode(node)) {
            if (holdsOf(node) > 0) {
                held.push_back(node);
            } else {
                heldAttributes(node);
                down = hasTreeChildren(node);
            }
        }
        if (down) {
            node = node->children;
            continue;
        }
        while (node != top && !node->next)
            node = node->parent;
        node = node == top ? nullptr : node->next;
    }
    return held;
}

void linkAsLastChild(xmlNodePtr child, xmlNodePtr parent) {
    // By hand rather than xmlAddChild, which merges a text into a neighbouring text and frees
    // it: the handle the caller holds would then point at freed memory.
    child->parent = parent;
    child->next = nullptr;
    child->prev = parent->last;
    if (parent->last)
        parent->last->next = child;
    else
        parent->children = child;
    parent->last = child;
}

void makeOrphan(xmlNodePtr node);

// Frees a node that has no parent and no holder, after taking out its held descendants.
void freeOrphanTree(xmlNodePtr node) {
    for (xmlNodePtr held : heldDescendants(node))
        makeOrphan(held);
    xmlDocPtr holder = isHolderDocument(node->doc) ? node->doc : nullptr;
    if (node->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
    else
        xmlFreeNode(node);
    if (holder)
        xmlFreeDoc(holder);
}

// Takes a held node out of wherever it is into a holder document of its own.
void makeOrphan(xmlNodePtr node) {
    xmlDocPtr holder = newHolderDocument();
    if (!holder || xmlDOMWrapAdoptNode(nullptr, node->doc, node, holder, nullptr, 0) != 0) {
        // Out of memory: the node cannot be kept safely apart from a tree that may end, so
        // it stays where it is; its handle then lives as long as that tree.
        if (holder)
            xmlFreeDoc(holder);
        return;
    }
}

} // namespace

void initialiseLibrary() {
    // Called for every created element: the flag spares the once-call's own cost after the
    // first time.
    static std::atomic<bool> done{false};
    if (done.load(std::memory_order_acquire))
        return;
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    done.store(true, std::memory_order_release);
}

// Both handlers are per thread in libxml2 (the main thread's are its globals, every other
// thread's live in its global state until the thread ends), so other threads keep theirs.
// Their places are looked up once per thread: each look-up is a call into libxml2, and a
// capture made through xmlSet*ErrorFunc would cost a dozen of them.
struct ErrorHandlerSlots {
    xmlStructuredErrorFunc* structured;
    void** structuredContext;
    xmlGenericErrorFunc* generic;
    void** genericContext;
};

namespace {

ErrorHandlerSlots* threadErrorHandlerSlots() {
    // Plain pointers, nothing to destroy: usable until the thread's very end. libxml2 sets
    // up its per-thread state safely only once it is initialised.
    thread_local ErrorHandlerSlots slots = [] {
        initialiseLibrary();
        return ErrorHandlerSlots{&xmlStructuredError, &xmlStructuredErrorContext,
                                 &xmlGenericError, &xmlGenericErrorContext};
    }();
    return &slots;
}

} // namespace

ErrorCapture::ErrorCapture() : slots_(threadErrorHandlerSlots()) {
    savedStructured_ = *slots_->structured;
    savedStructuredContext_ = *slots_->structuredContext;
    savedGeneric_ = *slots_->generic;
    savedGenericContext_ = *slots_->genericContext;
    // What xmlSetStructuredErrorFunc and xmlSetGenericErrorFunc store.
    *slots_->structured = structuredHandler;
    *slots_->structuredContext = this;
    *slots_->generic = genericHandler;
    *slots_->genericContext = this;
}

ErrorCapture::~ErrorCapture() {
    *slots_->structured = savedStructured_;
    *slots_->structuredContext = savedStructuredContext_;
    *slots_->generic = savedGeneric_;
    *slots_->genericContext = savedGenericContext_;
}

void ErrorCapture::record(const xmlError* error) {
    if (!description_.empty() || !error)
        return;
    if (error->level == XML_ERR_WARNING)
        return;
    std::string message = error->message ? error->message : "unknown error";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    if (error->line > 0)
        message += " (line " + std::to_string(error->line) + ")";
    description_ = message;
}

void ErrorCapture::recordText(const std::string& text) {
    if (description_.empty())
        description_ = text.empty() ? "error" : text;
    while (description_.size() > 1 && description_.back() == '\n')
        description_.pop_back();
}

namespace {

// Length of the valid UTF-8 sequence at text[i] and its code point; 0 when invalid.
size_t sequenceAt(const std::string& text, size_t i, uint32_t& codePoint) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char lead = bytes[i];
    size_t length;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (bytes[i + k] & 0x3F);
    }
    static const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < smallest[length] || codePoint > 0x10FFFF ||
        (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

// The number of bytes from i on that are ASCII (below 0x80) and, when controlsToo, no
// control character (below 0x20) either, read eight at a time.
size_t plainRun(const std::string& text, size_t i, bool controlsToo) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    constexpr uint64_t kSpace = 0x2020202020202020ull;
    const char* bytes = text.data();
    const size_t size = text.size();
    const size_t start = i;
    while (i + 8 <= size) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        // A byte of 0x80 or more sets its own high bit; with all bytes below 0x80, one below
        // 0x20 makes (word - kSpace) & ~word set some high bit.
        uint64_t flagged = word & kHigh;
        if (controlsToo)
            flagged |= (word - kSpace) & ~word & kHigh;
        if (flagged)
            break;
        i += 8;
    }
    while (i < size) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80 || (controlsToo && byte < 0x20))
            break;
        ++i;
    }
    return i - start;
}

bool isAllowedCharacter(size_t length, uint32_t codePoint) {
    return length > 0 &&
           (codePoint >= 0x20 || codePoint == 0x9 || codePoint == 0xA || codePoint == 0xD) &&
           codePoint != 0xFFFE && codePoint != 0xFFFF;
}

} // namespace

bool isValidUTF8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        i += plainRun(text, i, false);
        if (i >= text.size())
            break;
        uint32_t codePoint = 0;
        const size_t length = sequenceAt(text, i, codePoint);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool isXmlSafeText(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        i += plainRun(text, i, true);
        if (i >= text.size())
            break;
        uint32_t codePoint = 0;
        const size_t length = sequenceAt(text, i, codePoint);
        if (!isAllowedCharacter(length, codePoint))
            return false;
        i += length;
    }
    return true;
}

std::string xmlSafeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        uint32_t codePoint = 0;
        const size_t length = sequenceAt(text, i, codePoint);
        if (isAllowedCharacter(length, codePoint)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            i += length > 0 ? length : 1;
        }
    }
    return out;
}

bool isTreeNode(xmlNodePtr node) {
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
    case XML_ENTITY_REF_NODE:
    case XML_PI_NODE:
    case XML_COMMENT_NODE:
        return true;
    default:
        return false;
    }
}

bool hasName(xmlNodePtr node) {
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_PI_NODE:
    case XML_ENTITY_REF_NODE:
        return node->name != nullptr;
    default:
        return false;
    }
}

bool isComment(xmlNodePtr node) {
    return node->type == XML_COMMENT_NODE;
}

bool isTextLike(xmlNodePtr node) {
    return node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE;
}

std::string qualifiedName(xmlNodePtr node) {
    std::string name = node->name ? reinterpret_cast<const char*>(node->name) : "";
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns &&
        node->ns->prefix)
        name = std::string(reinterpret_cast<const char*>(node->ns->prefix)) + ":" + name;
    return name;
}

bool stringValue(xmlNodePtr node, std::string& value) {
    if (node->type == XML_NAMESPACE_DECL)
        return false;
    xmlChar* content = xmlNodeGetContent(node);
    if (!content)
        return false;
    value = reinterpret_cast<const char*>(content);
    xmlFree(content);
    return true;
}

std::vector<xmlNodePtr> visibleChildren(xmlNodePtr node) {
    std::vector<xmlNodePtr> children;
    if (node->type != XML_ELEMENT_NODE && !isDocumentNode(node))
        return children;
    for (xmlNodePtr child = node->children; child; child = child->next) {
        if (isTreeNode(child))
            children.push_back(child);
    }
    return children;
}

void hold(xmlNodePtr node) {
    if (holdable(node))
        node->_private = reinterpret_cast<void*>(holdsOf(node) + 1);
}

void holdFor(Retained& entry, xmlNodePtr node) {
    if (!holdable(node))
        return;
    hold(node);
    entry.held.push_back(node);
}

void release(xmlNodePtr node) {
    if (!holdable(node) || holdsOf(node) <= 0)
        return;
    node->_private = reinterpret_cast<void*>(holdsOf(node) - 1);
    if (holdsOf(node) == 0 && node->parent == nullptr)
        freeOrphanTree(node);
}

namespace {

// A new element of document named local in namespace ns (its text child included), linked
// nowhere; null when libxml2 makes none.
xmlNodePtr newElement(xmlDocPtr document, xmlNsPtr ns, const char* local,
                      const std::string& value) {
    xmlNodePtr element = xmlNewDocNode(document, ns, BAD_CAST local, nullptr);
    if (!element)
        return nullptr;
    if (!value.empty()) {
        // A text node, so the value is taken literally ("&" stays "&"), never parsed.
        xmlNodePtr text =
            xmlNewDocTextLen(document, BAD_CAST value.data(), static_cast<int>(value.size()));
        if (!text) {
            xmlFreeNode(element);
            return nullptr;
        }
        linkAsLastChild(text, element);
    }
    return element;
}

} // namespace

bool dropHold(xmlNodePtr node) {
    if (!holdable(node) || holdsOf(node) <= 0)
        return false;
    node->_private = reinterpret_cast<void*>(holdsOf(node) - 1);
    return holdsOf(node) == 0 && node->parent == nullptr;
}

void freeOrphan(xmlNodePtr node) {
    freeOrphanTree(node);
}

xmlNsPtr namespaceInScope(xmlNodePtr node, const std::string& prefix) {
    xmlDocPtr document = isDocumentNode(node) ? reinterpret_cast<xmlDocPtr>(node) : node->doc;
    if (prefix == "xml")
        return document ? xmlSearchNs(document, reinterpret_cast<xmlNodePtr>(document),
                                      BAD_CAST "xml")
                        : nullptr;
    if (node->type != XML_ELEMENT_NODE)
        return nullptr;
    return xmlSearchNs(document, node, prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
}

xmlNodePtr newOrphanElement(const std::string& prefix, const char* local,
                            const std::string& value) {
    xmlDocPtr holder = newHolderDocument();
    if (!holder)
        return nullptr;
    xmlNsPtr ns = nullptr;
    if (!prefix.empty()) {
        ns = namespaceInScope(reinterpret_cast<xmlNodePtr>(holder), prefix);
        if (!ns) {
            xmlFreeDoc(holder);
            return nullptr;
        }
    }
    xmlNodePtr element = newElement(holder, ns, local, value);
    if (!element)
        xmlFreeDoc(holder);
    return element;
}

xmlNodePtr newChildElement(xmlNodePtr parent, xmlNsPtr ns, const char* local,
                           const std::string& value) {
    xmlDocPtr document =
        isDocumentNode(parent) ? reinterpret_cast<xmlDocPtr>(parent) : parent->doc;
    xmlNodePtr element = newElement(document, ns, local, value);
    if (element)
        linkAsLastChild(element, parent);
    return element;
}

namespace {

bool samePrefix(const xmlChar* a, const xmlChar* b) {
    return a == b || (a && b && xmlStrEqual(a, b));
}

// Points every node of element's subtree that names prefix through a declaration from
// further out at replacement instead (null: no namespace). Subtrees that declare the prefix
// themselves keep theirs. With no prefix only elements are concerned: attributes without a
// prefix are in no namespace whatever the default is.
void repointPrefix(xmlNodePtr element, const xmlChar* prefix, xmlNsPtr declared,
                   xmlNsPtr replacement) {
    std::vector<xmlNodePtr> pending{element};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        if (node != element) {
            bool shadows = false;
            for (xmlNsPtr ns = node->nsDef; ns && !shadows; ns = ns->next)
                shadows = samePrefix(ns->prefix, prefix);
            if (shadows)
                continue;
        }
        if (node->ns && node->ns != declared && samePrefix(node->ns->prefix, prefix))
            node->ns = replacement;
        if (prefix) {
            for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next) {
                if (attribute->ns && attribute->ns != declared &&
                    samePrefix(attribute->ns->prefix, prefix))
                    attribute->ns = replacement;
            }
        }
        for (xmlNodePtr child = node->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE)
                pending.push_back(child);
        }
    }
}

} // namespace

bool namespaceNameReadsBack(const std::string& uri) {
    if (uri.empty())
        return true;
    xmlURIPtr parsed = xmlParseURI(uri.c_str());
    if (!parsed)
        return false;
    xmlFreeURI(parsed);
    return true;
}

bool declareNamespace(xmlNodePtr element, const std::string& prefix, const std::string& uri) {
    const xmlChar* name = prefix.empty() ? nullptr : BAD_CAST prefix.c_str();
    for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next) {
        if (!samePrefix(ns->prefix, name))
            continue;
        // Whatever names this declaration now names the new uri, as in the text.
        xmlChar* href = xmlStrdup(BAD_CAST uri.c_str());
        if (!href)
            return false;
        xmlFree(const_cast<xmlChar*>(ns->href));
        ns->href = href;
        if (uri.empty())
            repointPrefix(element, name, nullptr, nullptr);
        return true;
    }
    xmlNsPtr declared = xmlNewNs(element, BAD_CAST uri.c_str(), name);
    if (!declared)
        return false;
    // xmlns="" takes the default namespace away: unprefixed elements are in none.
    repointPrefix(element, name, declared, uri.empty() ? nullptr : declared);
    return true;
}

bool canTakeNewElement(xmlNodePtr parent) {
    if (isDocumentNode(parent))
        return xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent)) == nullptr;
    return parent->type == XML_ELEMENT_NODE;
}

bool canTakeChild(xmlNodePtr parent, xmlNodePtr child) {
    if (!isTreeNode(child) || parent == child)
        return false;
    if (isDocumentNode(parent)) {
        // A document takes one root element, and no text.
        if (child->type == XML_ELEMENT_NODE)
            return xmlDocGetRootElement(reinterpret_cast<xmlDocPtr>(parent)) == nullptr;
        return child->type == XML_COMMENT_NODE || child->type == XML_PI_NODE;
    }
    if (parent->type != XML_ELEMENT_NODE)
        return false;
    // Never under itself or its own descendants: that would cut the subtree loose in a loop.
    // A node's ancestors all belong to its document, so only a move within one document
    // needs the walk.
    if (parent->doc != child->doc)
        return true;
    for (xmlNodePtr above = parent->parent; above; above = above->parent) {
        if (above == child)
            return false;
    }
    return true;
}

// True when some element or attribute of the subtree names a namespace.
bool usesNamespaces(xmlNodePtr top) {
    std::vector<xmlNodePtr> pending{top};
    while (!pending.empty()) {
        xmlNodePtr node = pending.back();
        pending.pop_back();
        if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->ns)
            return true;
        if (node->type != XML_ELEMENT_NODE)
            continue;
        if (node->nsDef)
            return true;
        for (xmlAttrPtr attribute = node->properties; attribute; attribute = attribute->next)
            pending.push_back(reinterpret_cast<xmlNodePtr>(attribute));
        for (xmlNodePtr child = node->children; child; child = child->next)
            pending.push_back(child);
    }
    return false;
}

namespace {

// The prefix's declaration in scope, nearest first; null when none is.
xmlNsPtr boundIn(const std::vector<xmlNsPtr>& scope, const xmlChar* prefix) {
    for (auto it = scope.rbegin(); it != scope.rend(); ++it) {
        if (samePrefix((*it)->prefix, prefix))
            return *it;
    }
    return nullptr;
}

// A declaration of href on element that the node (the element itself, or one of its
// attributes) can name: the prefix it has when that is free there, else one made from it.
xmlNsPtr declareFor(xmlNodePtr element, xmlNsPtr used, bool forAttribute,
                    std::vector<xmlNsPtr>& scope) {
    const xmlChar* prefix = used->prefix;
    // An attribute needs a prefix, and may not take one away from its element.
    bool free = !(forAttribute && !prefix);
    if (free && forAttribute)
        free = boundIn(scope, prefix) == nullptr;
    for (xmlNsPtr ns = element->nsDef; ns && free; ns = ns->next)
        free = !samePrefix(ns->prefix, prefix);
    std::string chosen = prefix ? reinterpret_cast<const char*>(prefix) : "";
    for (int n = 1; !free && n < 10000; ++n) {
        chosen = std::string(prefix ? reinterpret_cast<const char*>(prefix) : "ns") +
                 std::to_string(n);
        free = boundIn(scope, BAD_CAST chosen.c_str()) == nullptr;
        for (xmlNsPtr ns = element->nsDef; ns && free; ns = ns->next)
            free = !samePrefix(ns->prefix, BAD_CAST chosen.c_str());
    }
    if (!free)
        return nullptr;
    xmlNsPtr declared =
        xmlNewNs(element, used->href, chosen.empty() ? nullptr : BAD_CAST chosen.c_str());
    if (declared)
        scope.push_back(declared);
    return declared;
}

// Makes every namespace that an element or attribute of top's subtree names one declared
// in scope where it is named. A node taken from under its declarations (into another
// document, as a document's root, or apart from any tree) names namespaces that libxml2
// then keeps in the document's spare list, which is never written: each such node names a
// declaration in scope with the same prefix and uri instead, or one declared on itself.
void declareNamespacesInScope(xmlNodePtr top) {
    std::vector<xmlNsPtr> scope;
    std::vector<xmlNodePtr> above;
    for (xmlNodePtr node = top->parent; node && node->type == XML_ELEMENT_NODE;
         node = node->parent)
        above.push_back(node);
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
        for (xmlNsPtr ns = (*it)->nsDef; ns; ns = ns->next)
            scope.push_back(ns);
    }
    auto settle = [&scope](xmlNodePtr element, xmlNsPtr& used, bool forAttribute) {
        // The xml prefix is bound everywhere and never declared.
        if (!used || (used->prefix && xmlStrEqual(used->prefix, BAD_CAST "xml")))
            return;
        xmlNsPtr bound = boundIn(scope, used->prefix);
        if (bound == used)
            return;
        if (bound && xmlStrEqual(bound->href, used->href)) {
            used = bound;
            return;
        }
        if (xmlNsPtr declared = declareFor(element, used, forAttribute, scope))
            used = declared;
    };
    std::vector<std::pair<xmlNodePtr, size_t>> pending{{top, scope.size()}};
    while (!pending.empty()) {
        auto [element, depth] = pending.back();
        pending.pop_back();
        scope.resize(depth);
        for (xmlNsPtr ns = element->nsDef; ns; ns = ns->next)
            scope.push_back(ns);
        settle(element, element->ns, false);
        for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next)
            settle(element, attribute->ns, true);
        for (xmlNodePtr child = element->children; child; child = child->next) {
            if (child->type == XML_ELEMENT_NODE)
                pending.emplace_back(child, scope.size());
        }
    }
}

} // namespace

bool moveUnder(xmlNodePtr child, xmlNodePtr parent) {
    xmlDocPtr target = isDocumentNode(parent) ? reinterpret_cast<xmlDocPtr>(parent) : parent->doc;
    xmlDocPtr source = child->doc;
    const bool leavesHolder =
        child->parent == nullptr && isHolderDocument(source) && source != target;
    // The namespaces in scope at the new place matter only to a subtree that uses any;
    // gathering them walks every ancestor, so it is skipped otherwise.
    const bool namespaced = child->type == XML_ELEMENT_NODE && usesNamespaces(child);
    if (source != target) {
        // Adoption unlinks the node and remaps its namespaces, entities and IDs to the new
        // document, so nothing in it points into the old one any more.
        xmlNodePtr scope = parent->type == XML_ELEMENT_NODE && namespaced ? parent : nullptr;
        if (xmlDOMWrapAdoptNode(nullptr, source, child, target, scope, 0) != 0)
            return false;
        linkAsLastChild(child, parent);
    } else {
        xmlUnlinkNode(child);
        linkAsLastChild(child, parent);
    }
    // Namespaces declared by the old ancestors are out of scope now (and may be freed later).
    if (namespaced)
        declareNamespacesInScope(child);
    if (leavesHolder)
        xmlFreeDoc(source);
    return true;
}

void detach(xmlNodePtr node) {
    if (!holdable(node) || node->parent == nullptr)
        return;
    if (holdsOf(node) > 0) {
        makeOrphan(node);
        return;
    }
    xmlUnlinkNode(node);
    freeOrphanTree(node);
}

void replaceContent(xmlNodePtr element, const std::string& text) {
    while (element->children) {
        xmlNodePtr child = element->children;
        if (isTreeNode(child)) {
            detach(child);
            if (element->children == child) {
                // Could not be kept apart (out of memory): give up on the replacement.
                return;
            }
        } else {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        }
    }
    if (!text.empty()) {
        xmlNodePtr textNode =
            xmlNewDocTextLen(element->doc, BAD_CAST text.data(), static_cast<int>(text.size()));
        if (textNode)
            linkAsLastChild(textNode, element);
    }
}

void freeDocument(xmlDocPtr document) {
    if (!document)
        return;
    for (xmlNodePtr held : heldDescendants(reinterpret_cast<xmlNodePtr>(document)))
        makeOrphan(held);
    xmlFreeDoc(document);
}

size_t documentDepth(xmlDocPtr document) {
    // Walked by the nodes' own links: no stack to grow for every document written.
    auto top = reinterpret_cast<xmlNodePtr>(document);
    size_t deepest = 0;
    size_t depth = 0;
    xmlNodePtr node = top->children;
    while (node) {
        if (node->type == XML_ELEMENT_NODE) {
            deepest = std::max(deepest, depth + 1);
            if (node->children) {
                ++depth;
                node = node->children;
                continue;
            }
        }
        while (node != top && !node->next) {
            node = node->parent;
            if (node != top)
                --depth;
        }
        node = node == top ? nullptr : node->next;
    }
    return deepest;
}

namespace {

// A buffer for serialised text. libxml2's default scheme grows a buffer by exactly what is
// added each time, which copies the whole text again for every chunk where realloc cannot
// extend in place; doubling keeps a large document's serialisation linear.
xmlBufferPtr newTextBuffer() {
    xmlBufferPtr buffer = xmlBufferCreate();
    if (buffer)
        xmlBufferSetAllocationScheme(buffer, XML_BUFFER_ALLOC_DOUBLEIT);
    return buffer;
}

} // namespace

std::string nodeXML(xmlNodePtr node) {
    std::string out;
    xmlBufferPtr buffer = newTextBuffer();
    if (!buffer)
        return out;
    // Named UTF-8 so that characters outside ASCII are written as they are, not as
    // character references.
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_AS_XML);
    if (save) {
        if (isDocumentNode(node))
            xmlSaveDoc(save, reinterpret_cast<xmlDocPtr>(node));
        else
            xmlSaveTree(save, node);
        xmlSaveClose(save);
        out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                   static_cast<size_t>(xmlBufferLength(buffer)));
    }
    xmlBufferFree(buffer);
    // An attribute comes out as ` name="value"`.
    if (node->type == XML_ATTRIBUTE_NODE && !out.empty() && out.front() == ' ')
        out.erase(0, 1);
    return out;
}

namespace {

bool saveDocument(xmlDocPtr document, const char* encoding, int options, std::string& out) {
    // An encoding libxml2 does not know is reported as well as refused.
    ErrorCapture quiet;
    xmlBufferPtr buffer = newTextBuffer();
    if (!buffer)
        return false;
    bool done = false;
    xmlSaveCtxtPtr save = xmlSaveToBuffer(buffer, encoding, options);
    if (save) {
        const bool saved = xmlSaveDoc(save, document) >= 0;
        const bool closed = xmlSaveClose(save) >= 0;
        if (saved && closed) {
            out.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                       static_cast<size_t>(xmlBufferLength(buffer)));
            done = true;
        }
    }
    xmlBufferFree(buffer);
    return done;
}

} // namespace

bool documentXML(xmlDocPtr document, const char* encoding, std::string& out) {
    constexpr int kOptions = XML_SAVE_FORMAT | XML_SAVE_AS_XML;
    if (encoding)
        return saveDocument(document, encoding, kOptions, out);
    // No encoding declared: the bytes are UTF-8 and the declaration names none. libxml2
    // would write characters outside ASCII as character references then, so the body is
    // written as UTF-8 and the declaration is put in front by hand.
    const xmlChar* saved = document->encoding;
    document->encoding = BAD_CAST "UTF-8";
    std::string body;
    const bool done = saveDocument(document, "UTF-8", kOptions | XML_SAVE_NO_DECL, body);
    document->encoding = saved;
    if (!done)
        return false;
    std::string declaration = "<?xml version=\"";
    declaration += document->version ? reinterpret_cast<const char*>(document->version) : "1.0";
    declaration += "\"";
    if (document->standalone == 1)
        declaration += " standalone=\"yes\"";
    else if (document->standalone == 0)
        declaration += " standalone=\"no\"";
    declaration += "?>\n";
    body.insert(0, declaration);
    out = std::move(body);
    return true;
}

} // namespace XMLParser1Internal
} // namespace ZOLTUtils
