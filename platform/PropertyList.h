// Property lists (XML and binary) read into a small value type, standing in for
// NSPropertyListSerialization and `NSDictionary dictionaryWithContentsOfFile:`.
//
// Error contract: the readers return false, with the out value untouched, for a file that
// cannot be read and for bytes that are no property list; they never throw. A list whose
// texts hold a NUL character is refused too (XML forbids it; libplist would abort the process
// on such a binary key), and so is one nested more than 256 levels deep or, binary, one whose
// shared objects expand to far more values than it has bytes (libplist recurses and copies;
// such lists would overflow the stack or fill memory). Numbers keep whether they were
// integers or reals; dates are seconds since 2001-01-01 UTC, as on a Mac.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class PropertyListValue {
public:
    enum class Type { Dictionary, Array, String, Integer, Real, Boolean, Data, Date };

    PropertyListValue() = default; // an empty dictionary

    static PropertyListValue dictionary();
    static PropertyListValue array();
    static PropertyListValue string(std::string text);
    static PropertyListValue integer(std::int64_t value);
    static PropertyListValue real(double value);
    static PropertyListValue boolean(bool value);
    static PropertyListValue data(std::string bytes);
    static PropertyListValue date(double secondsSince2001);

    Type type() const { return type_; }
    bool isDictionary() const { return type_ == Type::Dictionary; }
    bool isArray() const { return type_ == Type::Array; }
    bool isString() const { return type_ == Type::String; }
    bool isNumber() const { return type_ == Type::Integer || type_ == Type::Real; }

    // The text of a string, the bytes of data; empty for other types.
    std::string const &text() const { return text_; }
    // Numbers in either form; 0 for other types. A real is truncated, and one outside the
    // 64-bit range gives the nearest end of it (not a number gives 0).
    std::int64_t integerValue() const;
    double realValue() const;
    // Booleans; a number is true when it is not 0; false for other types.
    bool boolValue() const;
    // Seconds since 2001-01-01 UTC for a date; 0 for other types.
    double dateValue() const { return type_ == Type::Date ? real_ : 0.0; }

    // Arrays: the elements in order. Dictionaries: the values, in the order of keys().
    std::vector<PropertyListValue> const &items() const { return items_; }
    std::vector<std::string> const &keys() const { return keys_; }
    // The value of a dictionary's key, or null (also for a value that is no dictionary).
    PropertyListValue const *find(std::string const &key) const;
    // The text of a dictionary's string entry; false when missing or not a string.
    bool stringForKey(std::string const &key, std::string &out) const;

    // Building: append to an array, set a key of a dictionary (replacing an equal key).
    void append(PropertyListValue value);
    void set(std::string const &key, PropertyListValue value);

private:
    Type type_ = Type::Dictionary;
    std::string text_;
    std::int64_t integer_ = 0;
    double real_ = 0.0;
    std::vector<std::string> keys_;
    std::vector<PropertyListValue> items_;
};

// The most bytes a property list may have; longer ones are refused unread.
constexpr std::size_t kMaxPropertyListBytes = 64 * 1024 * 1024;

// Parses XML or binary property-list bytes.
bool parsePropertyList(void const *bytes, std::size_t size, PropertyListValue &out);
// Reads a property-list file.
bool readPropertyListFile(std::string const &path, PropertyListValue &out);
// The dictionary of a property-list file; false when the file holds something else.
bool readDictionaryFile(std::string const &path, PropertyListValue &out);
// Writes a value as an XML property list (tests build their fixtures with it).
bool writePropertyListFile(std::string const &path, PropertyListValue const &value,
                           bool binary = false);

} // namespace platform
