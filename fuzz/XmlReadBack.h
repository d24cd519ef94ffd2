// The read-back oracle of the targets that handle XML documents: what a parser writes must
// load again and be the same document.
//
// Two subtrees are the same when their nodes have the same names and attributes, the same
// children in the same order and, for nodes without children, the same value. Comments are
// not looked at (the node lists leave them out), adjacent texts count as one, and texts of
// white space alone are left out: the loader drops white space between elements, and the
// writer indents where an element holds elements only.
#pragma once

#include <string>

#include "utils/XMLParser1.h"

namespace fuzz {

// False, with the first difference described in `where`, when the subtrees differ.
bool sameSubtree(ZOLTUtils::XMLParser1& pa, void* a, ZOLTUtils::XMLParser1& pb, void* b,
                 std::string& where);

// For a parser holding a document with a root element that getXMLString can write: the text is
// UTF-8, it loads again into the same document, and that document written gives a text that loads
// and writes again unchanged. Fails the input otherwise.
void checkReadsBack(ZOLTUtils::XMLParser1& parser);

} // namespace fuzz
