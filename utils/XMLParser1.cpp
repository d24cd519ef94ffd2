// XMLParser1: lifetime, loading, XPath look-ups, node texts and the two document writers.
#include "utils/XMLParser1.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/SystemCall.h"
#include "utils/FileUtils.h"
#include "utils/XMLParser1_internal.h"
#include "utils/ZOLTUtils.h"

namespace ZOLTUtils {

using namespace XMLParser1Internal;

namespace {

constexpr char kComponent[] = "XMLParser";

// Parser settings, the same for files and texts:
// - NOBLANKS: white space between elements is dropped, as the platform's default does, so
//   children lists hold no layout texts and pretty printing can indent freely;
// - NODICT: every name is the tree's own, so a node can move to another parser's tree and
//   outlive the document it came from;
// - NONET: nothing is fetched from the network. External entities and DTDs are never loaded
//   (no NOENT, no DTDLOAD).
// Size limits are libxml2's defaults (no HUGE), so a huge input is refused rather than
// exhausting memory; the depth limit is the header's own (see the hooks below).
//
// Entities: a document that declares any entity (general or parameter; internal, external
// or unparsed) is refused at its first declaration, before any reference is read, so no
// entity is ever expanded or loaded. Kept unexpanded, a reference is expanded afresh wherever
// a string value is read: a megabyte with a hundred references to a large entity grows to a
// gigabyte. And this libxml2 cannot expand internal entities while parsing without loading
// the external ones. No reference ever stands in a tree either (one to an undeclared entity
// is refused as well), so a subtree reads back wherever it is moved.
constexpr int kParseOptions = XML_PARSE_NOBLANKS | XML_PARSE_NODICT | XML_PARSE_NONET;

xmlDocPtr docOf(void* document) {
    return static_cast<xmlDocPtr>(document);
}

xmlNodePtr nodeOf(void* node) {
    return static_cast<xmlNodePtr>(node);
}

// The encoding named by the text's XML declaration, or empty. "<?xml-stylesheet ...?>" and
// the like are instructions, not the declaration.
std::string declaredEncoding(const std::string& xml) {
    if (xml.compare(0, 5, "<?xml") != 0 || xml.size() < 6 ||
        (xml[5] != ' ' && xml[5] != '\t' && xml[5] != '\r' && xml[5] != '\n'))
        return {};
    const size_t end = xml.find("?>");
    const std::string declaration = xml.substr(0, end == std::string::npos ? 0 : end);
    const size_t key = declaration.find("encoding");
    if (key == std::string::npos)
        return {};
    size_t at = declaration.find_first_of("\"'", key);
    if (at == std::string::npos)
        return {};
    const size_t close = declaration.find(declaration[at], at + 1);
    if (close == std::string::npos)
        return {};
    return declaration.substr(at + 1, close - at - 1);
}

// Set once this thread's parser context has ended: a parse made after the thread's objects
// have ended (by a parser with static storage duration, at exit) makes a context of its own
// and frees it.
thread_local bool threadParserContextEnded = false;

// One parser context per thread, reused: making one (its dictionary, its stacks and tables)
// costs about what parsing a small text does. xmlCtxtReadMemory resets it before each use,
// and every use passes the same options. Its dictionary keeps every name it has seen (the
// documents get copies of their own, XML_PARSE_NODICT), so the context is let go once the
// dictionary passes a bound, and a fresh one is made for the next text.
class ThreadParserContext {
public:
    ~ThreadParserContext() {
        if (context_)
            xmlFreeParserCtxt(context_);
        context_ = nullptr;
        threadParserContextEnded = true;
    }
    xmlParserCtxtPtr take() {
        if (busy_ || !context_)
            return xmlNewParserCtxt();
        busy_ = true;
        return context_;
    }
    void giveBack(xmlParserCtxtPtr context) {
        constexpr size_t kDictionaryBound = 64 * 1024;
        if (context == context_) {
            busy_ = false;
            if (context_->dict && xmlDictGetUsage(context_->dict) > kDictionaryBound) {
                xmlFreeParserCtxt(context_);
                context_ = nullptr;
            }
            return;
        }
        if (!context_ && !busy_ &&
            (!context->dict || xmlDictGetUsage(context->dict) <= kDictionaryBound)) {
            context_ = context;
            return;
        }
        xmlFreeParserCtxt(context);
    }

private:
    xmlParserCtxtPtr context_ = nullptr;
    bool busy_ = false;
};

thread_local ThreadParserContext threadParserContext;

// ---- what the parse refuses beyond libxml2's own checks ----

// The capture of the parse running on this thread, for the hooks below.
thread_local ErrorCapture* parseCapture = nullptr;

void refuseDocument(void* user, const char* reason) {
    auto* context = static_cast<xmlParserCtxtPtr>(user);
    if (parseCapture) {
        std::string text = reason;
        if (context->input && context->input->line > 0)
            text += " (line " + std::to_string(context->input->line) + ")";
        parseCapture->recordText(text);
    }
    context->wellFormed = 0;
    xmlStopParser(context);
}

void refuseEntityDeclaration(void* user, const xmlChar*, int, const xmlChar*, const xmlChar*,
                             xmlChar*) {
    refuseDocument(user, "Entity declarations are not accepted");
}

void refuseUnparsedEntityDeclaration(void* user, const xmlChar*, const xmlChar*,
                                     const xmlChar*, const xmlChar*) {
    refuseDocument(user, "Entity declarations are not accepted");
}

// libxml2's own limit lets one level more through (it counts the open elements before it
// adds the new one); the element that would stand at level 257 is refused here.
void startElementWithinDepth(void* user, const xmlChar* localname, const xmlChar* prefix,
                             const xmlChar* uri, int namespaceCount, const xmlChar** namespaces,
                             int attributeCount, int defaultedCount, const xmlChar** attributes) {
    auto* context = static_cast<xmlParserCtxtPtr>(user);
    if (context->nameNr >= static_cast<int>(XMLParser1::kMaxDepth)) {
        refuseDocument(user, "Excessive depth in document");
        return;
    }
    xmlSAX2StartElementNs(user, localname, prefix, uri, namespaceCount, namespaces,
                          attributeCount, defaultedCount, attributes);
}

struct ParseOutcome {
    xmlDocPtr document = nullptr;
    bool wellFormed = false;
    std::string error;
};

ParseOutcome parse(const char* bytes, size_t size, const char* encoding) {
    initialiseLibrary();
    ParseOutcome outcome;
    if (size > static_cast<size_t>(std::numeric_limits<int>::max())) {
        outcome.error = "document too large";
        return outcome;
    }
    ErrorCapture capture;
    const bool reused = !threadParserContextEnded;
    xmlParserCtxtPtr context = reused ? threadParserContext.take() : xmlNewParserCtxt();
    if (!context) {
        outcome.error = "out of memory";
        return outcome;
    }
    // Set on every use: the context may be a fresh one (the thread's is busy, let go or
    // ended). The handler is the context's own copy.
    context->sax->entityDecl = refuseEntityDeclaration;
    context->sax->unparsedEntityDecl = refuseUnparsedEntityDeclaration;
    context->sax->startElementNs = startElementWithinDepth;
    ErrorCapture* outer = parseCapture;
    parseCapture = &capture;
    outcome.document =
        xmlCtxtReadMemory(context, bytes, static_cast<int>(size), nullptr, encoding, kParseOptions);
    parseCapture = outer;
    // xmlCtxtReadMemory frees a document that is not well formed; one that comes back with
    // an error still counts as a failure.
    outcome.wellFormed = outcome.document && context->wellFormed && !capture.hasError();
    if (!outcome.wellFormed)
        outcome.error =
            capture.hasError() ? capture.description() : "the document is not well formed";
    if (reused)
        threadParserContext.giveBack(context);
    else
        xmlFreeParserCtxt(context);
    return outcome;
}

// The name of a text that is one empty element and nothing else, "<Name/>", with a plain
// ASCII name (no prefix); empty for any other text. Documents are often begun so and then
// built element by element.
std::string bareElementName(const std::string& xml) {
    if (xml.size() < 4 || xml[0] != '<' || xml.compare(xml.size() - 2, 2, "/>") != 0)
        return {};
    const size_t end = xml.size() - 2;
    for (size_t i = 1; i < end; ++i) {
        const char c = xml[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!letter && !(other && i > 1))
            return {};
    }
    // Names beginning with "xml" in any case are the standard's own, and names over the
    // reader's length limit are refused by it: both are left to the parser.
    if (end >= 4 && (xml[1] | 0x20) == 'x' && (xml[2] | 0x20) == 'm' && (xml[3] | 0x20) == 'l')
        return {};
    if (end - 1 > XML_MAX_NAME_LENGTH)
        return {};
    return xml.substr(1, end - 1);
}

// The document the parser makes of "<name/>", made directly: the parse's fixed costs (the
// input, the encoding switch, the SAX callbacks) outweigh everything else for such a text.
// What any operation here can see is the same: version "1.0", no declared encoding, no
// standalone flag, one root element of that name without attributes or children.
ParseOutcome bareElementDocument(const std::string& name) {
    initialiseLibrary();
    ParseOutcome outcome;
    xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr root =
        document ? xmlNewDocNode(document, nullptr, BAD_CAST name.c_str(), nullptr) : nullptr;
    if (!root) {
        if (document)
            xmlFreeDoc(document);
        outcome.error = "out of memory";
        return outcome;
    }
    root->line = 1;
    xmlDocSetRootElement(document, root);
    document->properties = XML_DOC_WELLFORMED | XML_DOC_NSVALID;
    document->parseFlags = kParseOptions;
    outcome.document = document;
    outcome.wellFormed = true;
    return outcome;
}

} // namespace

// ---- the XPath evaluation shared by the look-ups ----

struct XMLParser1::QueryResult {
    bool error = false;
    std::string errorText;
    // Node results in document order (namespace nodes are left out: they are copies that
    // live only as long as the evaluation).
    std::vector<xmlNodePtr> nodes;
    // A number, text or truth value: no node, one string value.
    bool atomic = false;
    std::string atomicValue;

    size_t count() const { return atomic ? 1 : nodes.size(); }
};

bool XMLParser1::evaluate(std::string const& query, QueryResult& result) {
    result = QueryResult();
    if (!isValidUTF8(query)) {
        result.error = true;
        result.errorText = "the query is not valid UTF-8";
        return false;
    }
    initialiseLibrary();
    ErrorCapture capture;
    xmlXPathContextPtr context = xmlXPathNewContext(docOf(document));
    if (!context) {
        result.error = true;
        result.errorText = "out of memory";
        return false;
    }
    context->node = reinterpret_cast<xmlNodePtr>(docOf(document));
    xmlXPathObjectPtr value = xmlXPathEvalExpression(BAD_CAST query.c_str(), context);
    if (!value || capture.hasError()) {
        result.error = true;
        result.errorText = capture.hasError() ? capture.description() : "invalid query";
    } else if (value->type == XPATH_NODESET) {
        if (value->nodesetval) {
            for (int i = 0; i < value->nodesetval->nodeNr; ++i) {
                xmlNodePtr node = value->nodesetval->nodeTab[i];
                if (node && node->type != XML_NAMESPACE_DECL)
                    result.nodes.push_back(node);
            }
        }
    } else if (value->type == XPATH_BOOLEAN || value->type == XPATH_NUMBER ||
               value->type == XPATH_STRING) {
        result.atomic = true;
        xmlChar* text = xmlXPathCastToString(value);
        result.atomicValue = text ? reinterpret_cast<const char*>(text) : "";
        xmlFree(text);
    }
    if (value)
        xmlXPathFreeObject(value);
    xmlXPathFreeContext(context);
    return !result.error;
}

void* XMLParser1::retainList(std::vector<void*>&& nodes) {
    auto* list = new Retained{Retained::Kind::List, nullptr, {}, {}};
    list->nodes.reserve(nodes.size());
    for (void* node : nodes) {
        list->nodes.push_back(nodeOf(node));
        holdFor(*list, nodeOf(node));
    }
    retainedObjects.push_back(list);
    return list;
}

// ---- construction and state ----

XMLParser1::XMLParser1() : logger(nullptr), document(nullptr) {}

XMLParser1::XMLParser1(void* logger_) : logger(logger_), document(nullptr) {}

XMLParser1::~XMLParser1() {
    // All of this parser's holds are let go first, then its documents end, then the orphans
    // that nobody holds any more. The end state is what letting the entries go one by one
    // gives; but ending a document first would take every node this parser still holds in
    // it out into a holder document of its own, only to free it right after.
    ErrorCapture quiet;
    std::vector<xmlNodePtr> unheldOrphans;
    for (void* entry : retainedObjects) {
        if (!entry)
            continue;
        if (isTaggedElement(entry)) {
            if (dropHold(taggedElement(entry)))
                unheldOrphans.push_back(taggedElement(entry));
            continue;
        }
        auto* retained = static_cast<Retained*>(entry);
        if (retained->kind == Retained::Kind::List) {
            for (xmlNodePtr node : retained->held) {
                if (dropHold(node))
                    unheldOrphans.push_back(node);
            }
        }
    }
    for (void* entry : retainedObjects) {
        if (!entry || isTaggedElement(entry))
            continue;
        auto* retained = static_cast<Retained*>(entry);
        if (retained->kind == Retained::Kind::Document)
            freeDocument(retained->document);
        delete retained;
    }
    for (xmlNodePtr orphan : unheldOrphans)
        freeOrphan(orphan);
    retainedObjects.clear();
    retainedObjects.shrink_to_fit();
    document = nullptr;
}

void XMLParser1::setLogger(void* logger_) {
    logger = logger_;
}

bool XMLParser1::isInitialized() {
    return document != nullptr;
}

bool XMLParser1::isInvalidAccess() {
    if (document)
        return false;
    LogUtilityMessage(logger, 20, kComponent, "XML Not initialized");
    return true;
}

// ---- loading ----

bool XMLParser1::initWithXMLPath(std::string const& path) {
    if (document) {
        LogUtilityMessage(logger, 40, kComponent,
                          "Error Description : XML is already initialized, trying to initilize "
                          "again.");
        return false;
    }
    std::string bytes;
    std::string readError;
    if (!platform::readRegularFile(path, bytes, &readError))
        readError = readError.empty() ? "the file could not be read" : readError;
    if (!readError.empty()) {
        LogUtilityMessage(logger, 40, kComponent,
                          "ERROR invalid xml file path. Could not read data from path %s",
                          path.c_str());
        LogUtilityMessage(logger, 40, kComponent, "Error Description %s", readError.c_str());
        return false;
    }
    // The encoding comes from the bytes and the declaration, as for any XML file.
    ErrorCapture quiet;
    ParseOutcome outcome = parse(bytes.data(), bytes.size(), nullptr);
    if (outcome.document)
        retainedObjects.push_back(new Retained{Retained::Kind::Document, outcome.document, {}, {}});
    if (outcome.wellFormed) {
        document = outcome.document;
        return true;
    }
    LogUtilityMessage(logger, 40, kComponent, "Error in initWithXMLPath %s", path.c_str());
    LogUtilityMessage(logger, 40, kComponent, "Error Description %s", outcome.error.c_str());
    return false;
}

bool XMLParser1::initWithXMLString(std::string const& xml) {
    if (document) {
        LogUtilityMessage(logger, 40, kComponent,
                          "Error Description : XML is already initialized, tring to initilize "
                          "again.");
        return false;
    }
    if (!isValidUTF8(xml)) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in initWithXMLString, error description - %s",
                          "the text is not valid UTF-8");
        return false;
    }
    // libxml2 stops reading a text at about this length (as "Huge input lookup"); the limit
    // is made exact so that readsBack can tell beforehand.
    if (xml.size() > kMaxTextBytes) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in initWithXMLString, error description - %s",
                          "Huge input lookup");
        return false;
    }
    // A text is characters already: it is read as UTF-8 whatever its declaration names, and
    // the declared encoding is kept for the writers.
    ErrorCapture quiet;
    const std::string bareName = bareElementName(xml);
    ParseOutcome outcome = bareName.empty() ? parse(xml.data(), xml.size(), "UTF-8")
                                            : bareElementDocument(bareName);
    if (outcome.document) {
        retainedObjects.push_back(new Retained{Retained::Kind::Document, outcome.document, {}, {}});
        xmlDocPtr parsed = outcome.document;
        if (parsed->encoding)
            xmlFree(const_cast<xmlChar*>(parsed->encoding));
        const std::string declared = declaredEncoding(xml);
        parsed->encoding = declared.empty() ? nullptr : xmlStrdup(BAD_CAST declared.c_str());
    }
    if (outcome.wellFormed) {
        document = outcome.document;
        return true;
    }
    LogUtilityMessage(logger, 20, kComponent, "Error in initWithXMLString, error description - %s",
                      outcome.error.c_str());
    return false;
}

// ---- look-ups ----

bool XMLParser1::nodeExistsXQuery(std::string const& query) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in nodeExistsXQuery for query - %s",
                          query.c_str());
        return false;
    }
    QueryResult result;
    if (evaluate(query, result) && !result.nodes.empty())
        return true;
    LogUtilityMessage(logger, 20, kComponent, "Node count < 0 in nodeExistsXQuery for query - %s",
                      query.c_str());
    return false;
}

bool XMLParser1::stringValueForXQuery(std::string const& query, std::string& value) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in stringValueForXQuery for query - %s",
                          query.c_str());
        return false;
    }
    ErrorCapture quiet;
    QueryResult result;
    if (!evaluate(query, result) || result.count() == 0) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Node count < 0 in stringValueForXQuery for query - %s", query.c_str());
        return false;
    }
    std::string text;
    if (result.atomic) {
        text = result.atomicValue;
    } else if (!stringValue(result.nodes.front(), text)) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error is accessing property value in stringValueForXQuery for query - "
                          "%s",
                          query.c_str());
        return false;
    }
    value = text;
    return true;
}

bool XMLParser1::stringValueListForXQuery(std::string const& query,
                                          std::vector<std::string>& values, int* count) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in stringValueListForXQuery - %s",
                          query.c_str());
        return false;
    }
    ErrorCapture quiet;
    QueryResult result;
    if (!evaluate(query, result)) {
        LogUtilityMessage(logger, 40, kComponent,
                          "Node count < 0 in getNodeForXQuery for query - %s. or got error %s",
                          query.c_str(), result.errorText.c_str());
        return false;
    }
    if (result.count() < 1) {
        if (count)
            *count = 0;
        return true;
    }
    int appended = 0;
    if (result.atomic) {
        values.push_back(result.atomicValue);
        appended = 1;
    } else {
        const int total = static_cast<int>(
            std::min<size_t>(result.nodes.size(), std::numeric_limits<int>::max()));
        for (int i = 0; i < total; ++i) {
            std::string text;
            if (!stringValue(result.nodes[static_cast<size_t>(i)], text)) {
                LogUtilityMessage(logger, 40, kComponent,
                                  "stringValueListForXQuery - %s - NULL at %d", query.c_str(), i);
                continue;
            }
            values.push_back(text);
            ++appended;
        }
    }
    if (count)
        *count = appended;
    return true;
}

void* XMLParser1::getNodeForXQuery(std::string const& query) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getNodeForXQuery for query - %s",
                          query.c_str());
        return nullptr;
    }
    QueryResult result;
    const bool found = evaluate(query, result) && !result.nodes.empty();
    // The list is kept on every call, found or not, so that the node handed out lives as
    // long as the parser.
    std::vector<void*> nodes(result.nodes.begin(), result.nodes.end());
    auto* list = static_cast<Retained*>(retainList(std::move(nodes)));
    if (found)
        return list->nodes.front();
    LogUtilityMessage(logger, 20, kComponent, "Node count < 0 in getNodeForXQuery for query - %s",
                      query.c_str());
    return nullptr;
}

void* XMLParser1::getNodeListForXQuery(std::string const& query, int* count) {
    if (count)
        *count = 0;
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getNodeListForXQuery for query - %s",
                          query.c_str());
        return nullptr;
    }
    QueryResult result;
    const bool evaluated = evaluate(query, result);
    std::vector<void*> nodes(result.nodes.begin(), result.nodes.end());
    void* list = retainList(std::move(nodes));
    if (evaluated && !result.nodes.empty()) {
        if (count)
            *count = static_cast<int>(
                std::min<size_t>(result.nodes.size(), std::numeric_limits<int>::max()));
        return list;
    }
    if (!evaluated) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Node Not found in getNodeListForXQuery for query - %s - err( %s )",
                          query.c_str(), result.errorText.c_str());
    }
    return nullptr;
}

// ---- node to text ----

bool XMLParser1::getXMLStringOfNode(void* node, std::string& out) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error invalid access in getNodeXMLStringOfNode");
        return false;
    }
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getNodeXMLString, node is null");
        return false;
    }
    ErrorCapture quiet;
    out = nodeXML(nodeOf(node));
    return true;
}

bool XMLParser1::getNodeXMLString(void* node, std::string& out) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getNodeXMLString");
        return false;
    }
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getNodeXMLString, node is null");
        return false;
    }
    const std::vector<xmlNodePtr> children = visibleChildren(nodeOf(node));
    if (children.empty()) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in getNodeXMLString, current node is null");
        return false;
    }
    ErrorCapture quiet;
    for (xmlNodePtr child : children) {
        if (!isComment(child)) {
            out = nodeXML(child);
            return true;
        }
    }
    return false;
}

bool XMLParser1::getNodeFirstChildString(void* node, std::string& out) {
    if (isInvalidAccess()) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getNodeFirstChildString");
        return false;
    }
    if (!node) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in getNodeFirstChildString, node is null!");
        return false;
    }
    const std::vector<xmlNodePtr> children = visibleChildren(nodeOf(node));
    if (children.empty()) {
        LogUtilityMessage(logger, 20, kComponent,
                          "Error in getNodeFirstChildString, curNode is null!");
        return false;
    }
    ErrorCapture quiet;
    out = nodeXML(children.front());
    return true;
}

// ---- whole document ----

bool XMLParser1::getXMLString(std::string& out) {
    if (!document) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getXMLString");
        return false;
    }
    ErrorCapture quiet;
    xmlDocPtr doc = docOf(document);
    std::string text;
    const char* declared = doc->encoding ? reinterpret_cast<const char*>(doc->encoding) : nullptr;
    if ((!declared || xmlParseCharEncoding(declared) == XML_CHAR_ENCODING_UTF8) &&
        documentXML(doc, declared, text)) {
        out = std::move(text);
        return true;
    }
    // The text handed back is always UTF-8. In any other declared encoding, the document is
    // given in it only when that gives the very bytes UTF-8 gives (but for the name in the
    // declaration): the shifted sequences of UTF-7, ISO-2022-JP or HZ, Latin-1's accented
    // letters, UTF-16's NUL bytes, and the character references an ASCII document writes
    // (in names and comments too, where they are no references) would read otherwise. Else,
    // and for an encoding that cannot be written at all, the text is UTF-8 and declares so;
    // the document itself is not changed.
    std::string utf8;
    const xmlChar* saved = doc->encoding;
    doc->encoding = BAD_CAST "UTF-8";
    const bool done = documentXML(doc, "UTF-8", utf8);
    doc->encoding = saved;
    if (!done) {
        LogUtilityMessage(logger, 20, kComponent, "Error in getXMLString");
        return false;
    }
    if (declared && documentXML(doc, declared, text)) {
        std::string renamed = utf8;
        const std::string utf8Name = "encoding=\"UTF-8\"";
        const size_t name = renamed.find(utf8Name);
        const size_t firstLine = renamed.find('\n');
        if (name != std::string::npos && name < firstLine) {
            renamed.replace(name, utf8Name.size(), std::string("encoding=\"") + declared + "\"");
            if (renamed == text) {
                out = std::move(text);
                return true;
            }
        }
    }
    out = std::move(utf8);
    return true;
}

bool XMLParser1::readsBack(std::string const& xml) {
    if (!document)
        return false;
    return xml.size() <= kMaxTextBytes && documentDepth(docOf(document)) <= kMaxDepth;
}

bool XMLParser1::writeXMLToFilePathInUTF8(std::string const& path, bool allowLinks) {
    if (path.empty())
        return false;
    // The link rule runs first (a link at the path goes even when there is nothing to write);
    // the write then lands in the very folder it tested.
    platform::AnchoredPath anchor;
    if (!allowLinks && !FileUtils::ApplyLinkRule(path, false, anchor))
        return false;
    if (!document)
        return false;
    xmlDocPtr doc = docOf(document);
    std::string bytes;
    const xmlChar* declared = doc->encoding;
    bool serialised;
    if (!declared || !*declared || xmlStrcmp(declared, BAD_CAST "UTF-8") == 0) {
        serialised = documentXML(doc, declared && *declared ? "UTF-8" : nullptr, bytes);
    } else {
        // Declares UTF-8 for the write only; the document keeps its own declaration.
        doc->encoding = BAD_CAST "UTF-8";
        serialised = documentXML(doc, "UTF-8", bytes);
        doc->encoding = declared;
    }
    if (!serialised)
        return false;
    if (allowLinks)
        return platform::writeFileAtomically(path, bytes, platform::kDefaultFileMode,
                                             platform::FileModeRule::NarrowedByUmask);
    return platform::writeFileAtomically(anchor, bytes, platform::kDefaultFileMode,
                                         platform::FileModeRule::NarrowedByUmask);
}

} // namespace ZOLTUtils
