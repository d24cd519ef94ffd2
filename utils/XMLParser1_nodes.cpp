// XMLParser1: the root node, maps, names, children lists, positional access and editing.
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
// reads back. Values are kept whatever they hold, through xmlSafeText.
bool isAcceptableName(const std::string& name) {
    return !name.empty() && isValidUTF8(name) && name.find('\0') == std::string::npos &&
           xmlValidateName(BAD_CAST name.c_str(), 0) == 0;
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
    xmlNodePtr element = nullptr;
    if (isAcceptableName(name))
        element = isXmlSafeText(value) ? newOrphanElement(name, value)
                                       : newOrphanElement(name, xmlSafeText(value));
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
        xmlNodePtr element = nullptr;
        if (isAcceptableName(name))
            element = isXmlSafeText(value) ? newChildElement(parent, name, value)
                                           : newChildElement(parent, name, xmlSafeText(value));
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
    detach(nodeOf(node));
    return true;
}

bool XMLParser1::addAttributeToNode(void* node, std::string const& name, std::string const& value) {
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent, "Error in addAttributeToNode, node is null!");
        return false;
    }
    xmlNodePtr element = nodeOf(node);
    if (element->type != XML_ELEMENT_NODE || !isAcceptableName(name)) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in addAttributeToNode, invalid node or name!");
        return false;
    }
    // One attribute per name: an existing one keeps its place and takes the new value.
    const std::string text = xmlSafeText(value);
    if (!xmlSetProp(element, BAD_CAST name.c_str(), BAD_CAST text.c_str())) {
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
    const std::string text = xmlSafeText(value);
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
