// A folder walk standing in for NSFileManager enumeratorAtPath: every entry below a folder,
// hidden ones included, as a path relative to that folder, depth first with a folder before
// its content. Siblings come in byte order of their names, so a walk is the same on every
// run and file system. Symbolic links are reported and never entered, so a walk cannot
// loop. A folder that cannot be opened yields no entries of its own and the walk goes on.
// Nothing here logs or throws.
#pragma once

#include <string>
#include <vector>

namespace platform {

class DirectoryEnumerator {
public:
    explicit DirectoryEnumerator(const std::string &folder);

    // The next entry's relative path; false when the walk is over.
    bool next(std::string &relativePath);
    // Do not enter the folder last returned by next().
    void skipDescendants();

private:
    struct Level {
        std::string prefix; // relative path of the folder, with a trailing '/' (empty at top)
        std::vector<std::string> names;
        std::size_t index = 0;
    };
    void enter(const std::string &relativeFolder);

    std::string root_;
    std::vector<Level> levels_;
    std::string last_;
    bool lastIsFolder_ = false;
};

} // namespace platform
