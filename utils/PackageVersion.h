// StringUtils::PackageVersion: a version of exactly five numbers, the first the most
// significant. It is a plain record with no constructor: the parser writes only as many
// fields as its text has parts, so a caller that needs defined values in the other fields
// sets them before parsing (value-initialise it: `StringUtils::PackageVersion v{};`).
#pragma once

namespace StringUtils {

struct PackageVersion {
    long first;
    long second;
    long third;
    long fourth;
    long fifth;
};

} // namespace StringUtils
