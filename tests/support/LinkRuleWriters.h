// Every writer of the module that applies the link rule before it writes, each driven the
// cheapest public way, and the cases of the rule that every one of them must pass: a writer
// added to the list gets every case.
//
// The cases: a symbolic link at the name is replaced and its target kept; a dangling link's
// target is never made; a second hard link is refused by a writer that asks the hard-link
// test (and written by one that does not); a linked parent folder is refused; a caller that
// allows links writes through them (where the writer has that setting); and two races run
// while the writer writes in a bounded loop: a thread swapping a hard link to a victim file
// for a plain file at the name, and one swapping the writer's folder for a symbolic link to
// the victim's folder. The victim never changes.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kximtest {

struct LinkRuleWriter {
    std::string name;     // as it shows in test names
    std::string fileName; // the name it writes in its folder
    bool asksHardLinkTest = true;
    bool linksCanBeAllowed = false;
    bool replacesWholeFile = false; // writes a new file and renames it over the name
    // Writes folder/fileName, through links only when allowLinks (and the writer has the
    // setting). scratch is a folder of the test's own for what the writer needs besides, such
    // as a copy's source. True when the write took place.
    std::function<bool(const std::string& folder, const std::string& scratch, bool allowLinks)>
        write;
    // Ends what the writer set up for the whole process, once the test is over; may be empty.
    std::function<void()> finish;
};

const std::vector<LinkRuleWriter>& linkRuleWriters();

// The folders a case works in, all inside the test's temporary root.
struct LinkRuleFolders {
    explicit LinkRuleFolders(const std::string& root);
    std::string root;
    std::string work;      // the writer's folder
    std::string elsewhere; // link targets, victims and second names
    std::string scratch;
};

struct LinkRuleCase {
    std::string name;
    bool (*appliesTo)(const LinkRuleWriter&);
    void (*run)(const LinkRuleWriter&, const LinkRuleFolders&);
};

const std::vector<LinkRuleCase>& linkRuleCases();

} // namespace kximtest
