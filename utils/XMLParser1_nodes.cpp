// XMLParser1: the root node, maps, names, children lists, positional access and editing.
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <limits>

#include "utils/XMLParser1.h"
#include "utils/XMLParser1_internal.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

using namespace XMLParser1Internal;

namespace {

constexpr char kComponent[] = "XMLParser";

xmlNodePtr nodeOf(void* node) {
    return static_cast<xmlNodePtr>(node);
}

int clampedCount(size_t size) {
    return static_cast<int>(std::min<size_t>(size, std::numeric_limits<int>::max()));
}

// Names that could not be written back as XML are refused, so an edited document always
// reads back: a name must be a qualified name within the reader's length limit, and its
// prefix must be declared where it is used (which the callers test). colon receives the
// place of the colon (npos without a prefix). Values are kept whatever they hold, through
// xmlSafeText.
bool isWritableName(const std::string& name, size_t& colon) {
    if (name.empty() || name.size() > XML_MAX_NAME_LENGTH || !isValidUTF8(name) ||
        name.find('\0') != std::string::npos || xmlValidateQName(BAD_CAST name.c_str(), 0) != 0)
        return false;
    colon = name.find(':');
    return true;
}

std::string prefixOf(const std::string& name, size_t colon) {
    return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

const char* localOf(const std::string& name, size_t colon) {
    return colon == std::string::npos ? name.c_str() : name.c_str() + colon + 1;
}

const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";
const char kXmlnsNamespace[] = "http://www.w3.org/2000/xmlns/";

// Whether an xmlns attribute (prefix empty for the default namespace) may declare uri: the
// standard binds xml to its own uri and nothing else to it, reserves xmlns and its uri, and
// leaves no prefix undeclared with an empty uri.
bool isAcceptableDeclaration(const std::string& prefix, const std::string& uri) {
    if (prefix == "xml")
        return uri == kXmlNamespace;
    if (prefix == "xmlns" || uri == kXmlNamespace || uri == kXmlnsNamespace ||
        !namespaceNameReadsBack(uri))
        return false;
    return !prefix.empty() ? !uri.empty() : true;
}

} // namespace

bool XMLParser1::canReadNode(void* node, const char* notInitialised) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, notInitialised);
        return false;
    }
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent, "getMapFromNode ... node is null");
        return false;
    }
    return true;
}

bool XMLParser1::getRootNode(void*& root) {
    if (!document) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getRootNode");
        return false;
    }
    root = xmlDocGetRootElement(static_cast<xmlDocPtr>(document));
    return true;
}

std::map<std::string, std::string> XMLParser1::getMapFromNode(void* node) {
    std::map<std::string, std::string> map;
    if (!canReadNode(node, "Error in getMapFromNode"))
        return map;
    ErrorCapture quiet;
    for (xmlNodePtr child : visibleChildren(nodeOf(node))) {
        if (!hasName(child))
            continue;
        std::string value;
        stringValue(child, value);
        map.emplace(qualifiedName(child), value); // the first of a name stays
    }
    return map;
}

std::map<std::string, std::string> XMLParser1::getMapOfNode(void* node) {
    std::map<std::string, std::string> map;
    if (!canReadNode(node, "Error in getMapOfNode"))
        return map;
    ErrorCapture quiet;
    xmlNodePtr current = nodeOf(node);
    if (isComment(current) || isTextLike(current) || !hasName(current))
        return map;
    std::string value;
    stringValue(current, value);
    map.emplace(qualifiedName(current), value);
    return map;
}

std::map<std::string, std::string> XMLParser1::getAttrsMapOfNode(void* node) {
    std::map<std::string, std::string> map;
    if (!canReadNode(node, "Error in getMapFromNode"))
        return map;
    ErrorCapture quiet;
    xmlNodePtr element = nodeOf(node);
    if (element->type != XML_ELEMENT_NODE)
        return map;
    for (xmlAttrPtr attribute = element->properties; attribute; attribute = attribute->next) {
        auto* asNode = reinterpret_cast<xmlNodePtr>(attribute);
        std::string value;
        stringValue(asNode, value);
        map.emplace(qualifiedName(asNode), value);
    }
    return map;
}

bool XMLParser1::getNodeTag(void* node, std::string& tag) {
    if (!canReadNode(node, "Error in getMapOfNode"))
        return false;
    if (!hasName(nodeOf(node)))
        return false;
    tag = qualifiedName(nodeOf(node));
    return true;
}

void* XMLParser1::getChildrenNodeList(void* node, int* count) {
    if (!count)
        return nullptr;
    *count = 0;
    if (!node)
        return nullptr;
    std::vector<void*> children;
    for (xmlNodePtr child : visibleChildren(nodeOf(node))) {
        if (!isComment(child))
            children.push_back(child);
    }
    auto* list = static_cast<Retained*>(retainList(std::move(children)));
    *count = clampedCount(list->nodes.size());
    return list;
}

void* XMLParser1::nodeAtIndex(void* list, int index) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getNodeAtIndexFromNodeList");
        return nullptr;
    }
    if (!list) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in getNodeAtIndexFromNodeList, QVNodeList is NULL");
        return nullptr;
    }
    const auto& nodes = static_cast<Retained*>(list)->nodes;
    if (index < 0 || static_cast<size_t>(index) >= nodes.size()) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in getNodeAtIndexFromNodeList, invalid index - %d ", index);
        return nullptr;
    }
    return nodes[static_cast<size_t>(index)];
}

void* XMLParser1::getNodeAtIndexFromNodeList(void* list, int index) {
    return nodeAtIndex(list, index);
}

bool XMLParser1::getNodeValueAtIndexFromNodeList(void* list, int index, std::string& value) {
    xmlNodePtr node = nodeOf(nodeAtIndex(list, index));
    if (!node)
        return false;
    ErrorCapture quiet;
    stringValue(node, value);
    return true;
}

void XMLParser1::retainElement(void* element) {
    // An element is kept as its own tagged pointer rather than an entry of its own, and the
    // list's storage is taken in one step for a parser's usual few dozen: documents are built
    // one element at a time, and each element would otherwise cost allocations of its own.
    if (retainedObjects.capacity() == 0)
        retainedObjects.reserve(16);
    retainedObjects.push_back(tagElement(nodeOf(element)));
    hold(nodeOf(element));
}

bool XMLParser1::createNodeWithNameAndValue(std::string const& name, std::string const& value,
                                            void*& newNode) {
    initialiseLibrary();
    ErrorCapture quiet;
    xmlNodePtr element = nullptr;
    size_t colon = 0;
    if (isWritableName(name, colon)) {
        const std::string prefix = prefixOf(name, colon);
        element = isXmlSafeText(value)
                      ? newOrphanElement(prefix, localOf(name, colon), value)
                      : newOrphanElement(prefix, localOf(name, colon), xmlSafeText(value));
    }
    if (!element) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in createNodeWithNameAndValue, XML Not initialized.");
        return false;
    }
    retainElement(element);
    newNode = element;
    return true;
}

bool XMLParser1::addChildToNode(std::string const& name, std::string const& value, void* node) {
    void* created = nullptr;
    return addChildToNode(name, value, node, created);
}

bool XMLParser1::addChildToNode(std::string const& name, std::string const& value, void* node,
                                void*& newNode) {
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in createNodeWithNameAndValue, node is null!");
        return false;
    }
    xmlNodePtr parent = nodeOf(node);
    if (canTakeNewElement(parent)) {
        // The element is made in the parent's document and linked at once: what creating it
        // apart and moving it in gives, without a holder document and an adoption.
        initialiseLibrary();
        ErrorCapture quiet;
        xmlNodePtr element = nullptr;
        size_t colon = 0;
        xmlNsPtr ns = nullptr;
        if (isWritableName(name, colon) &&
            (colon == std::string::npos ||
             (ns = namespaceInScope(parent, prefixOf(name, colon))) != nullptr)) {
            const char* local = localOf(name, colon);
            element = isXmlSafeText(value) ? newChildElement(parent, ns, local, value)
                                           : newChildElement(parent, ns, local, xmlSafeText(value));
        }
        if (!element) {
            LogUtilityMessage(logger, 20, kComponent,
                              "Error in createNodeWithNameAndValue, XML Not initialized.");
            LogUtilityMessage(logger, 20, kComponent,
                              "createNodeWithNameAndValue fails inside addChildToNode!");
            return false;
        }
        retainElement(element);
        newNode = element;
        return true;
    }
    // A parent that refuses the element: it is made apart (and stays held by this parser),
    // then the move is refused with its message.
    if (!createNodeWithNameAndValue(name, value, newNode)) {
        LogUtilityMessage(logger, 20, kComponent,
                          "createNodeWithNameAndValue fails inside addChildToNode!");
        return false;
    }
    return addChildToNode(newNode, node);
}

bool XMLParser1::addChildToNode(void* newNode, void* node) {
    if (!newNode || !node) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in addChildToNode, newNode or node is null!");
        return false;
    }
    xmlNodePtr child = nodeOf(newNode);
    xmlNodePtr parent = nodeOf(node);
    // A parent that cannot take the child (a text, comment or attribute, a document that has
    // its root already, the child itself or one of its descendants) refuses the move and
    // changes nothing.
    if (!canTakeChild(parent, child)) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in addChildToNode, node cannot take this child!");
        return false;
    }
    ErrorCapture quiet;
    hold(child);
    const bool moved = moveUnder(child, parent);
    release(child);
    if (!moved) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in addChildToNode, node cannot take this child!");
        return false;
    }
    return true;
}

bool XMLParser1::deleteNode(void* node) {
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent, "Error in deleteNode, node is null!");
        return true;
    }
    // A node some list or parser still holds stays valid, apart from any tree; any other
    // detached node ends here.
    ErrorCapture quiet;
    detach(nodeOf(node));
    return true;
}

bool XMLParser1::addAttributeToNode(void* node, std::string const& name, std::string const& value) {
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent, "Error in addAttributeToNode, node is null!");
        return false;
    }
    ErrorCapture quiet;
    xmlNodePtr element = nodeOf(node);
    size_t colon = 0;
    xmlNsPtr ns = nullptr;
    const bool named = element->type == XML_ELEMENT_NODE && isWritableName(name, colon);
    const std::string prefix = named ? prefixOf(name, colon) : std::string();
    const std::string text = xmlSafeText(value);
    if (named && (name == "xmlns" || prefix == "xmlns")) {
        // A namespace declaration, kept as the element's own so that names below it can use
        // the prefix and moves carry it along, as a declaration read from a text is.
        const std::string declared = prefix.empty() ? std::string() : localOf(name, colon);
        if (!isAcceptableDeclaration(declared, text)) {
            LogUtilityMessage(logger, 20, kComponent,
                              "Error in addAttributeToNode, invalid namespace declaration!");
            return false;
        }
        // xml is bound without a declaration, and the reader keeps none for it.
        if (declared == "xml" || declareNamespace(element, declared, text))
            return true;
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in addAttributeToNode, invalid namespace declaration!");
        return false;
    }
    if (!named || (!prefix.empty() && (ns = namespaceInScope(element, prefix)) == nullptr)) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in addAttributeToNode, invalid node or name!");
        return false;
    }
    // One attribute per name: an existing one keeps its place and takes the new value.
    if (!xmlSetNsProp(element, ns, BAD_CAST localOf(name, colon), BAD_CAST text.c_str())) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in addAttributeToNode, invalid node or name!");
        return false;
    }
    return true;
}

bool XMLParser1::setValueForXQuery(std::string const& query, std::string const& value) {
    if (!document) {
        LogUtilityMessage(logger, 40, kComponent, "setValueForXQuery...XMLParser not initialized");
        return false;
    }
    if (query.empty()) {
        LogUtilityMessage(logger, 40, kComponent, "setValueForXQuery...invalid arguments");
        return false;
    }
    xmlNodePtr node = nodeOf(getNodeForXQuery(query));
    ErrorCapture quiet;
    const std::string text = xmlSafeText(value);
    // What would end a comment or an instruction early would make the rest of the value
    // markup when the document is read back.
    const bool endsComment = text.find("--") != std::string::npos ||
                             (!text.empty() && text.back() == '-');
    const bool endsNode =
        node && ((node->type == XML_COMMENT_NODE && endsComment) ||
                 (node->type == XML_PI_NODE && text.find("?>") != std::string::npos));
    if (endsNode) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in setValueForXQuery, value not allowed in a comment or "
                          "processing instruction!");
        return false;
    }
    bool set = false;
    if (node) {
        switch (node->type) {
        case XML_ELEMENT_NODE:
            replaceContent(node, text);
            set = true;
            break;
        case XML_ATTRIBUTE_NODE: {
            if (node->parent && node->parent->type == XML_ELEMENT_NODE) {
                // Through the element, so that an ID attribute (xml:id) is indexed under its
                // new value and no longer under the old one. The text is taken literally.
                set = xmlSetNsProp(node->parent, node->ns, node->name,
                                   BAD_CAST text.c_str()) != nullptr;
                break;
            }
            // An attribute taken off its element: its own text children are never handed
            // out, so they may go.
            xmlFreeNodeList(node->children);
            node->children = node->last = nullptr;
            xmlNodePtr textNode =
                xmlNewDocTextLen(node->doc, BAD_CAST text.data(), static_cast<int>(text.size()));
            if (textNode) {
                textNode->parent = node;
                node->children = node->last = textNode;
            }
            set = true;
            break;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            xmlNodeSetContentLen(node, BAD_CAST text.data(), static_cast<int>(text.size()));
            set = true;
            break;
        default:
            // The document node: replacing its content would leave no root element.
            break;
        }
    }
    if (!set) {
        LogUtilityMessage(logger, 40, kComponent, "setValueForXQuery...no node for XQuery");
        return false;
    }
    return true;
}

} // namespace ZOLTUtils
