#include "platform/PropertyList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include <plist/plist.h>

#include "platform/FileSystem.h"
#include "platform/SystemCall.h"

namespace platform {

namespace {

// Deeper nesting than any real property list; guards the recursive conversion against
// hostile binary files whose objects refer to each other in long chains.
constexpr int kMaxDepth = 256;
// Property lists the module reads are a few kilobytes; refusing huge files keeps a wrong
// path from pulling gigabytes into memory (libplist also takes 32-bit lengths only).
constexpr off_t kMaxFileSize = static_cast<off_t>(kMaxPropertyListBytes);

struct PlistDeleter {
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistHolder = std::unique_ptr<void, PlistDeleter>;

bool convert(plist_t node, PropertyListValue &out, int depth) {
    if (!node || depth > kMaxDepth)
        return false;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        PropertyListValue dict = PropertyListValue::dictionary();
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        if (!iter)
            return false;
        bool ok = true;
        for (;;) {
            char *key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            PropertyListValue converted;
            if (key && convert(value, converted, depth + 1)) {
                dict.set(key, std::move(converted));
            } else {
                ok = false;
            }
            std::free(key);
            if (!ok)
                break;
        }
        std::free(iter);
        if (!ok)
            return false;
        out = std::move(dict);
        return true;
    }
    case PLIST_ARRAY: {
        PropertyListValue array = PropertyListValue::array();
        uint32_t count = plist_array_get_size(node);
        for (uint32_t i = 0; i < count; ++i) {
            PropertyListValue converted;
            if (!convert(plist_array_get_item(node, i), converted, depth + 1))
                return false;
            array.append(std::move(converted));
        }
        out = std::move(array);
        return true;
    }
    case PLIST_STRING: {
        // The pointer form: the copying getter aborts the process (an assertion inside
        // libplist) on a string that holds a NUL byte, which a hostile binary list can carry.
        uint64_t length = 0;
        char const *text = plist_get_string_ptr(node, &length);
        out = PropertyListValue::string(text ? std::string(text, length) : std::string());
        return true;
    }
    case PLIST_KEY: {
        char *text = nullptr;
        plist_get_key_val(node, &text);
        out = PropertyListValue::string(text ? text : "");
        std::free(text);
        return true;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out = PropertyListValue::boolean(value != 0);
        return true;
    }
    case PLIST_UINT: {
        // libplist keeps every integer as 64 unsigned bits; negative ones come back as their
        // two's complement, which the cast restores.
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out = PropertyListValue::integer(static_cast<std::int64_t>(value));
        return true;
    }
    case PLIST_UID: {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        out = PropertyListValue::integer(static_cast<std::int64_t>(value));
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        out = PropertyListValue::real(value);
        return true;
    }
    case PLIST_DATA: {
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        out = PropertyListValue::data(bytes ? std::string(bytes, length) : std::string());
        std::free(bytes);
        return true;
    }
    case PLIST_DATE: {
        int32_t seconds = 0, microseconds = 0;
        plist_get_date_val(node, &seconds, &microseconds);
        out = PropertyListValue::date(seconds + microseconds / 1e6);
        return true;
    }
    default:
        return false;
    }
}

std::uint64_t readBigEndian(unsigned char const *p, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = (value << 8) | p[i];
    return value;
}

// What the trailer of a binary list says about its object table, once checked against the
// size of the list: every offset entry lies inside the table region.
struct BinaryLayout {
    std::size_t offsetSize = 0;
    std::size_t refSize = 0;
    std::uint64_t objects = 0;
    std::uint64_t top = 0;
    std::uint64_t table = 0;
};

bool readBinaryLayout(unsigned char const *bytes, std::size_t size, BinaryLayout &layout) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (size < kHeader + kTrailer)
        return false;
    unsigned char const *trailer = bytes + size - kTrailer;
    layout.offsetSize = trailer[6];
    layout.refSize = trailer[7];
    layout.objects = readBigEndian(trailer + 8, 8);
    layout.top = readBigEndian(trailer + 16, 8);
    layout.table = readBigEndian(trailer + 24, 8);
    std::uint64_t end = size - kTrailer;
    return layout.offsetSize != 0 && layout.offsetSize <= 8 && layout.table >= kHeader &&
           layout.table <= end && layout.objects <= (end - layout.table) / layout.offsetSize;
}

// The offset of object i, which lies between the header and the offset table.
bool objectOffset(unsigned char const *bytes, BinaryLayout const &layout, std::uint64_t i,
                  std::uint64_t &at) {
    at = readBigEndian(bytes + layout.table + i * layout.offsetSize, layout.offsetSize);
    return at >= 8 && at < layout.table;
}

// The element count of the object at `at` (its marker's low nibble, or the integer object
// that follows when the nibble is 0xF) and where its content starts.
bool objectCount(unsigned char const *bytes, BinaryLayout const &layout, std::uint64_t at,
                 std::uint64_t &count, std::uint64_t &start) {
    count = bytes[at] & 0x0F;
    start = at + 1;
    if (count != 0x0F)
        return true;
    if (start >= layout.table || (bytes[start] >> 4) != 0x1)
        return false;
    std::size_t width = std::size_t(1) << (bytes[start] & 0x0F);
    if (width > 8 || width > layout.table - start - 1)
        return false;
    count = readBigEndian(bytes + start + 1, width);
    start += 1 + width;
    return true;
}

// libplist aborts the whole process (a failed assertion) when a dictionary key of a binary
// list holds a NUL character, which only a crafted file has. So before a binary list is handed
// over, every text object is checked through the offset table; a list whose table cannot be
// checked, or that holds such a text, is refused.
bool binaryTextsAreClean(unsigned char const *bytes, BinaryLayout const &layout) {
    for (std::uint64_t i = 0; i < layout.objects; ++i) {
        std::uint64_t at = 0, count = 0, start = 0;
        if (!objectOffset(bytes, layout, i, at))
            return false;
        unsigned type = bytes[at] >> 4;
        if (type != 0x5 && type != 0x6 && type != 0x7)
            continue;
        if (!objectCount(bytes, layout, at, count, start))
            return false;
        std::uint64_t unit = type == 0x6 ? 2 : 1;
        if (count > (layout.table - start) / unit)
            return false;
        for (std::uint64_t c = 0; c < count; ++c) {
            unsigned char const *p = bytes + start + c * unit;
            if (p[0] == 0 && (unit == 1 || p[1] == 0))
                return false;
        }
    }
    return true;
}

// libplist reads nested arrays and dictionaries recursively, and so do its XML reader and
// plist_free: a crafted list a few hundred kilobytes long, nested a hundred thousand deep,
// overflows the stack. The conversion into PropertyListValue refuses anything deeper than
// kMaxDepth anyway, so a list is measured first and refused before libplist sees it.
//
// Binary lists can also share an object between several containers, and libplist makes a
// copy of it for every reference: thirty levels of arrays that each name the next one twice
// are a few hundred bytes and a billion values. So the values the list expands to are counted
// too; a list without shared containers never has more of them than it has bytes. Cycles are
// refused. The walk keeps its own stack instead of recursing.
bool binaryShapeIsSafe(unsigned char const *bytes, std::size_t size, BinaryLayout const &layout,
                       std::size_t depthLimit) {
    if (layout.top >= layout.objects)
        return false;
    if (layout.refSize == 0 || layout.refSize > 8)
        return false;
    std::uint64_t const valueLimit = std::max<std::uint64_t>(size, 1u << 16);
    auto const objects = static_cast<std::size_t>(layout.objects);
    // 0 unvisited, 1 on the current chain, 2 measured.
    std::vector<unsigned char> state(objects, 0);
    std::vector<std::uint16_t> height(objects, 0); // the longest chain below the object
    std::vector<std::uint32_t> values(objects, 1); // the values it expands to, itself included
    struct Frame {
        std::uint64_t object, refs, next, count;
    };
    std::vector<Frame> chain;
    auto enter = [&](std::uint64_t object) {
        std::uint64_t at = 0, count = 0, start = 0;
        if (!objectOffset(bytes, layout, object, at))
            return false;
        unsigned type = bytes[at] >> 4;
        if (type == 0xA || type == 0xB || type == 0xC || type == 0xD) {
            if (!objectCount(bytes, layout, at, count, start))
                return false;
            if (type == 0xD) {
                if (count > UINT64_MAX / 2)
                    return false;
                count *= 2; // the keys, then the values
            }
            if (count > (layout.table - start) / layout.refSize)
                return false;
        }
        state[object] = 1;
        chain.push_back({object, start, 0, count});
        return chain.size() <= depthLimit;
    };
    // Adds a measured child to its parent, the frame on top of the chain.
    auto addToParent = [&](std::uint64_t child) {
        std::uint64_t parent = chain.back().object;
        height[parent] = std::max<std::uint16_t>(height[parent], height[child] + 1);
        std::uint64_t total = std::uint64_t(values[parent]) + values[child];
        if (total > valueLimit)
            return false;
        values[parent] = static_cast<std::uint32_t>(total);
        return true;
    };
    if (!enter(layout.top))
        return false;
    while (!chain.empty()) {
        Frame &frame = chain.back();
        if (frame.next == frame.count) {
            std::uint64_t object = frame.object;
            state[object] = 2;
            chain.pop_back();
            if (!chain.empty() && !addToParent(object))
                return false;
            continue;
        }
        std::uint64_t child =
            readBigEndian(bytes + frame.refs + frame.next * layout.refSize, layout.refSize);
        ++frame.next;
        if (child >= layout.objects || state[child] == 1)
            return false;
        if (state[child] == 2) {
            if (chain.size() + 1 + height[child] > depthLimit || !addToParent(child))
                return false;
            continue;
        }
        if (!enter(child))
            return false;
    }
    return true;
}

// XML: the element nesting as libplist's reader descends it. Only the plain forms are
// measured; anything that the two readers might split differently (a '>' inside a quoted
// attribute, a declaration inside an element, an end tag that closes another element) is
// refused, since no property list written by a real tool has it.
bool xmlNestingIsShallow(std::string const &text, std::size_t limit) {
    std::vector<std::string> open;
    std::size_t i = 0;
    auto skipTo = [&](char const *opening, char const *closing) {
        if (text.compare(i, std::strlen(opening), opening) != 0)
            return false;
        std::size_t end = text.find(closing, i + std::strlen(opening));
        i = end == std::string::npos ? text.size() : end + std::strlen(closing);
        return true;
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        if (skipTo("<!--", "-->") || skipTo("<![CDATA[", "]]>") || skipTo("<?", "?>"))
            continue;
        std::size_t end = text.find('>', i);
        if (end == std::string::npos)
            return true; // an unfinished tag: libplist stops there
        std::size_t quotes = 0;
        for (std::size_t q = i; q < end; ++q)
            quotes += text[q] == '"';
        if (quotes % 2 != 0)
            return false;
        if (text[i + 1] == '!') {
            if (!open.empty())
                return false;
        } else if (text[i + 1] == '/') {
            std::size_t nameEnd = text.find_first_of(" \t\r\n>", i + 2);
            if (open.empty() || text.compare(i + 2, nameEnd - i - 2, open.back()) != 0)
                return false;
            open.pop_back();
        } else if (text[end - 1] != '/') {
            std::size_t nameEnd = text.find_first_of(" \t\r\n/>", i + 1);
            open.push_back(text.substr(i + 1, nameEnd - i - 1));
            if (open.size() > limit)
                return false;
        }
        i = end + 1;
    }
    return true;
}

plist_t build(PropertyListValue const &value) {
    switch (value.type()) {
    case PropertyListValue::Type::Dictionary: {
        plist_t dict = plist_new_dict();
        for (std::size_t i = 0; i < value.keys().size(); ++i) {
            plist_dict_set_item(dict, value.keys()[i].c_str(), build(value.items()[i]));
        }
        return dict;
    }
    case PropertyListValue::Type::Array: {
        plist_t array = plist_new_array();
        for (auto const &item : value.items())
            plist_array_append_item(array, build(item));
        return array;
    }
    case PropertyListValue::Type::String:
        return plist_new_string(value.text().c_str());
    case PropertyListValue::Type::Integer:
        return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
    case PropertyListValue::Type::Real:
        return plist_new_real(value.realValue());
    case PropertyListValue::Type::Boolean:
        return plist_new_bool(value.boolValue() ? 1 : 0);
    case PropertyListValue::Type::Data:
        return plist_new_data(value.text().data(), value.text().size());
    case PropertyListValue::Type::Date: {
        double seconds = value.dateValue();
        auto whole = static_cast<int32_t>(seconds);
        return plist_new_date(whole, static_cast<int32_t>((seconds - whole) * 1e6));
    }
    }
    return plist_new_dict();
}

} // namespace

PropertyListValue PropertyListValue::dictionary() {
    return PropertyListValue();
}

PropertyListValue PropertyListValue::array() {
    PropertyListValue v;
    v.type_ = Type::Array;
    return v;
}

PropertyListValue PropertyListValue::string(std::string text) {
    PropertyListValue v;
    v.type_ = Type::String;
    v.text_ = std::move(text);
    return v;
}

PropertyListValue PropertyListValue::integer(std::int64_t value) {
    PropertyListValue v;
    v.type_ = Type::Integer;
    v.integer_ = value;
    return v;
}

PropertyListValue PropertyListValue::real(double value) {
    PropertyListValue v;
    v.type_ = Type::Real;
    v.real_ = value;
    return v;
}

PropertyListValue PropertyListValue::boolean(bool value) {
    PropertyListValue v;
    v.type_ = Type::Boolean;
    v.integer_ = value ? 1 : 0;
    return v;
}

PropertyListValue PropertyListValue::data(std::string bytes) {
    PropertyListValue v;
    v.type_ = Type::Data;
    v.text_ = std::move(bytes);
    return v;
}

PropertyListValue PropertyListValue::date(double secondsSince2001) {
    PropertyListValue v;
    v.type_ = Type::Date;
    v.real_ = secondsSince2001;
    return v;
}

std::int64_t PropertyListValue::integerValue() const {
    if (type_ == Type::Integer)
        return integer_;
    if (type_ == Type::Real) {
        // Converting a real outside the range is undefined; 2^63 is exact as a double.
        constexpr double kLimit = 9223372036854775808.0;
        if (real_ != real_)
            return 0;
        if (real_ >= kLimit)
            return std::numeric_limits<std::int64_t>::max();
        if (real_ < -kLimit)
            return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(real_);
    }
    return 0;
}

double PropertyListValue::realValue() const {
    if (type_ == Type::Real)
        return real_;
    if (type_ == Type::Integer)
        return static_cast<double>(integer_);
    return 0.0;
}

bool PropertyListValue::boolValue() const {
    if (type_ == Type::Boolean || type_ == Type::Integer)
        return integer_ != 0;
    if (type_ == Type::Real)
        return real_ != 0.0;
    return false;
}

PropertyListValue const *PropertyListValue::find(std::string const &key) const {
    if (type_ != Type::Dictionary)
        return nullptr;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key)
            return &items_[i];
    }
    return nullptr;
}

bool PropertyListValue::stringForKey(std::string const &key, std::string &out) const {
    PropertyListValue const *value = find(key);
    if (!value || !value->isString())
        return false;
    out = value->text();
    return true;
}

void PropertyListValue::append(PropertyListValue value) {
    if (type_ == Type::Array)
        items_.push_back(std::move(value));
}

void PropertyListValue::set(std::string const &key, PropertyListValue value) {
    if (type_ != Type::Dictionary)
        return;
    for (std::size_t i = 0; i < keys_.size(); ++i) {
        if (keys_[i] == key) {
            items_[i] = std::move(value);
            return;
        }
    }
    keys_.push_back(key);
    items_.push_back(std::move(value));
}

bool parsePropertyList(void const *bytes, std::size_t size, PropertyListValue &out) {
    if (!bytes || size == 0 || size > static_cast<std::size_t>(kMaxFileSize))
        return false;
    // A private, NUL-terminated copy: the bytes may be the tail of a larger buffer, and the
    // XML reader must not find its end by running past them.
    std::string copy(static_cast<char const *>(bytes), size);
    plist_t root = nullptr;
    char const *text = copy.c_str();
    auto length = static_cast<uint32_t>(size);
    if (plist_is_binary(text, length)) {
        auto const *raw = reinterpret_cast<unsigned char const *>(text);
        BinaryLayout layout;
        // A chain of kMaxDepth + 1 objects is the deepest that the conversion takes.
        if (!readBinaryLayout(raw, size, layout) || !binaryTextsAreClean(raw, layout) ||
            !binaryShapeIsSafe(raw, size, layout, kMaxDepth + 1))
            return false;
        plist_from_bin(text, length, &root);
    } else {
        // XML allows no NUL character; libplist would cut the text at it. The plist element
        // and the top value take the first two levels of nesting.
        if (copy.find('\0') != std::string::npos || !xmlNestingIsShallow(copy, kMaxDepth + 2))
            return false;
        plist_from_xml(text, length, &root);
    }
    PlistHolder holder(root);
    PropertyListValue converted;
    if (!root || !convert(root, converted, 0))
        return false;
    out = std::move(converted);
    return true;
}

bool readPropertyListFile(std::string const &path, PropertyListValue &out) {
    std::string content;
    if (path.empty() ||
        !readRegularFile(path, content, nullptr, static_cast<std::size_t>(kMaxFileSize)))
        return false;
    return parsePropertyList(content.data(), content.size(), out);
}

bool readDictionaryFile(std::string const &path, PropertyListValue &out) {
    PropertyListValue value;
    if (!readPropertyListFile(path, value) || !value.isDictionary())
        return false;
    out = std::move(value);
    return true;
}

bool writePropertyListFile(std::string const &path, PropertyListValue const &value, bool binary) {
    PlistHolder root(build(value));
    char *bytes = nullptr;
    uint32_t length = 0;
    if (binary) {
        plist_to_bin(static_cast<plist_t>(root.get()), &bytes, &length);
    } else {
        plist_to_xml(static_cast<plist_t>(root.get()), &bytes, &length);
    }
    if (!bytes)
        return false;
    FILE *file = std::fopen(path.c_str(), "wb");
    bool ok = file && std::fwrite(bytes, 1, length, file) == length;
    if (file && std::fclose(file) != 0)
        ok = false;
    if (binary) {
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml_free(bytes);
    }
    return ok;
}

} // namespace platform
