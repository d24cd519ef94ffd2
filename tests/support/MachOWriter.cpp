/*
 * Builds Mach-O images, universal files and property-list text as byte strings. A 64-bit image
 * grows in file order: header, load commands, then the contents of the sections. A universal file
 * instead reserves its table first and fills in each entry as the slice is placed. Sizes given for
 * raw commands are written as they come, so a caller can produce malformed images on purpose.
 */
#include "support/MachOWriter.h"

#include <algorithm>
#include <cstring>

namespace kximtest {

namespace {

// Copies the value's bytes as they lie in memory, which gives host order: on a little-endian
// machine 0xFEEDFACF is written as CF FA ED FE.
void appendU32(std::string &bytes, std::uint32_t value) {
    bytes.append(reinterpret_cast<char const *>(&value), 4);
}

void appendU64(std::string &bytes, std::uint64_t value) {
    bytes.append(reinterpret_cast<char const *>(&value), 8);
}

// Writes exactly 16 bytes, since the fields after a name sit at fixed offsets. A longer name is
// cut, a shorter one is padded with zeros, and a name of 16 bytes has no terminator.
void appendName(std::string &bytes, std::string const &name) {
    std::string field = name.substr(0, 16);
    field.resize(16, '\0');
    bytes += field;
}

// Each input character is handled once, so the ampersands of the added entities are not escaped
// again. Quotes pass through, which XML allows in element text.
std::string escapeXml(std::string const &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

// The command number keeps its default 0x19, which is what makes machO64 write the sections.
MachOCommand MachOCommand::segment(std::string name, std::vector<MachOSection> sections) {
    MachOCommand command;
    command.segmentName = std::move(name);
    command.sections = std::move(sections);
    return command;
}

// Type 0x19 does not work here: machO64 would treat it as a segment without sections and ignore
// the size.
MachOCommand MachOCommand::raw(std::uint32_t type, std::uint32_t size) {
    MachOCommand command;
    command.command = type;
    command.rawSize = size;
    return command;
}

std::string machO64(std::uint32_t cpuType, std::vector<MachOCommand> const &commands) {
    // The total is needed before anything is written, because the header stores it and the section
    // offsets build on it. A segment takes 72 bytes plus 80 per section; a raw command takes its
    // stated size, but at least 8.
    std::size_t commandBytes = 0;
    for (auto const &c : commands) {
        commandBytes +=
            c.command == 0x19 ? 72 + 80 * c.sections.size() : std::max<std::size_t>(c.rawSize, 8);
    }
    std::string image;
    appendU32(image, 0xFEEDFACF);
    appendU32(image, cpuType);
    appendU32(image, 3); // subtype
    appendU32(image, 6); // MH_DYLIB
    appendU32(image, static_cast<std::uint32_t>(commands.size()));
    appendU32(image, static_cast<std::uint32_t>(commandBytes));
    appendU32(image, 0); // flags
    appendU32(image, 0); // reserved
    std::size_t dataOffset = 32 + commandBytes;
    // Section contents are gathered apart and joined at the end, as they must follow the last load
    // command.
    std::string data;
    for (auto const &c : commands) {
        if (c.command != 0x19) {
            std::string raw;
            appendU32(raw, c.command);
            appendU32(raw, c.rawSize);
            // The head is always written, so a lying size (0, 4) still has its fields.
            if (c.rawSize > 8)
                raw.resize(c.rawSize, '\0');
            // The bytes added here must equal the max(rawSize, 8) counted above, or the section
            // offsets that follow would point to the wrong place.
            image += raw;
            continue;
        }
        auto size = static_cast<std::uint32_t>(72 + 80 * c.sections.size());
        appendU32(image, 0x19);
        appendU32(image, size);
        appendName(image, c.segmentName);
        appendU64(image, 0); // vmaddr
        appendU64(image, 0); // vmsize
        appendU64(image, 0); // fileoff
        appendU64(image, 0); // filesize
        appendU32(image, 7); // maxprot
        appendU32(image, 5); // initprot
        appendU32(image, static_cast<std::uint32_t>(c.sections.size()));
        appendU32(image, 0); // flags
        for (auto const &s : c.sections) {
            appendName(image, s.name);
            appendName(image, c.segmentName);
            appendU64(image, 0x1000);
            appendU64(image, s.content.size());
            // Contents are packed without alignment, so the offset is the start of the data area
            // plus what is already gathered. An empty section shares its offset with the next one.
            appendU32(image, static_cast<std::uint32_t>(dataOffset + data.size()));
            // Seven zero fields, from alignment to the reserved words, complete the 80 bytes of a
            // section entry.
            for (int i = 0; i < 7; ++i)
                appendU32(image, 0);
            data += s.content;
        }
    }
    return image + data;
}

// The commands take 48 + 232 + 72 + 24 = 376 bytes, so the data starts at 32 + 376 = 408. The 64
// bytes of __text come first, which puts the plist text at offset 472.
std::string libraryWithPlist(std::string const &plistText, std::uint32_t cpuType) {
    return machO64(cpuType, {MachOCommand::raw(0x22, 48), // LC_DYLD_INFO_ONLY-like
                             MachOCommand::segment("__TEXT", {{"__text", std::string(64, '\x90')},
                                                              {"__info_plist", plistText}}),
                             MachOCommand::segment("__LINKEDIT"), MachOCommand::raw(0x2, 24)});
}

// The 32-bit header has seven fields, 28 bytes, without the reserved word of the 64-bit one. With
// the default padding of 64 the result is 92 bytes long.
std::string machO32(std::uint32_t cpuType, std::size_t padding) {
    std::string image;
    appendU32(image, 0xFEEDFACE);
    appendU32(image, cpuType);
    appendU32(image, 3);
    appendU32(image, 6);
    appendU32(image, 0);
    appendU32(image, 0);
    appendU32(image, 0);
    image.append(padding, '\0');
    return image;
}

std::string universal(std::vector<std::pair<std::uint32_t, std::string>> const &slices) {
    std::string file;
    file.resize(8 + 20 * slices.size(), '\0');
    putBigEndianU32(file, 0, 0xCAFEBABE);
    putBigEndianU32(file, 4, static_cast<std::uint32_t>(slices.size()));
    for (std::size_t i = 0; i < slices.size(); ++i) {
        // Padding comes before the offset is taken. With two slices the table ends at 48, where
        // the first slice starts; if that is 100 bytes long, it ends at 148 and the second starts
        // at 160.
        while (file.size() % 16)
            file += '\0';
        std::size_t entry = 8 + 20 * i;
        putBigEndianU32(file, entry, slices[i].first);
        putBigEndianU32(file, entry + 4, 3);
        putBigEndianU32(file, entry + 8, static_cast<std::uint32_t>(file.size()));
        putBigEndianU32(file, entry + 12, static_cast<std::uint32_t>(slices[i].second.size()));
        // The alignment is stored as a power of two, 2^4 = 16, and must agree with the padding
        // loop above.
        putBigEndianU32(file, entry + 16, 4);
        file += slices[i].second;
    }
    return file;
}

std::string plistXml(std::vector<std::pair<std::string, std::string>> const &entries) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    // A repeated key is written each time it occurs; nothing is merged or sorted.
    for (auto const &entry : entries) {
        xml += "\t<key>" + escapeXml(entry.first) + "</key>\n\t<string>" + escapeXml(entry.second) +
               "</string>\n";
    }
    return xml + "</dict>\n</plist>\n";
}

// Writing past the end grows the string with zeros instead of failing: offset 10 in an 8-byte
// string gives 14 bytes.
void putU32(std::string &bytes, std::size_t offset, std::uint32_t value) {
    if (bytes.size() < offset + 4)
        bytes.resize(offset + 4, '\0');
    std::memcpy(&bytes[offset], &value, 4);
}

// Swapping before the host-order store gives big-endian bytes on a little-endian host, so
// 0xCAFEBABE is stored as CA FE BA BE.
void putBigEndianU32(std::string &bytes, std::size_t offset, std::uint32_t value) {
    putU32(bytes, offset, __builtin_bswap32(value));
}

// Gives 0 when fewer than four bytes remain at the offset, which looks the same as a stored zero.
std::uint32_t getU32(std::string const &bytes, std::size_t offset) {
    std::uint32_t value = 0;
    if (bytes.size() >= offset + 4)
        std::memcpy(&value, &bytes[offset], 4);
    return value;
}

} // namespace kximtest
