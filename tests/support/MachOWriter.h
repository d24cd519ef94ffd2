// Builders for the Mach-O and universal files that the bundle and library suites write into
// their machine roots: 64-bit images with chosen segments, sections and load commands, 32-bit
// headers, universal wrappers, and the property-list text a "__info_plist" section holds.
// The bytes are built in memory, so a test can lie in any field afterwards with putU32.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kximtest {

constexpr std::uint32_t kCpuI386 = 0x00000007;
constexpr std::uint32_t kCpuX86_64 = 0x01000007;
constexpr std::uint32_t kCpuArm64 = 0x0100000C;
constexpr std::uint32_t kCpuPowerPC = 0x00000012;

struct MachOSection {
    std::string name;    // up to 16 bytes
    std::string content; // placed after the load commands; its file offset is filled in
};

// One load command: a 64-bit segment (cmd 0x19) with sections, or a raw command of the given
// type whose size field is `rawSize` (at least its 8-byte head is written; the bytes after
// the head are zero).
struct MachOCommand {
    std::uint32_t command = 0x19;
    std::string segmentName;
    std::vector<MachOSection> sections;
    std::uint32_t rawSize = 0; // for commands other than 0x19

    static MachOCommand segment(std::string name, std::vector<MachOSection> sections = {});
    static MachOCommand raw(std::uint32_t command, std::uint32_t size);
};

// A 64-bit Mach-O image (magic 0xFEEDFACF, host order). Section offsets count from the start
// of the image, as in a slice of a universal file.
std::string machO64(std::uint32_t cpuType, std::vector<MachOCommand> const &commands);
// The usual library layout: __PAGEZERO-like raw command, then __TEXT with __text and
// __info_plist holding the plist text, then __LINKEDIT.
std::string libraryWithPlist(std::string const &plistText, std::uint32_t cpuType = kCpuX86_64);
// A 32-bit Mach-O header (magic 0xFEEDFACE) followed by `padding` zero bytes.
std::string machO32(std::uint32_t cpuType, std::size_t padding = 64);
// A universal file (FAT_MAGIC, big-endian) holding the slices in order, each aligned to 16.
std::string universal(std::vector<std::pair<std::uint32_t, std::string>> const &slices);

// An XML property list of a dictionary of string entries, in the order given.
std::string plistXml(std::vector<std::pair<std::string, std::string>> const &entries);

// Overwrites four bytes in host order / big-endian order.
void putU32(std::string &bytes, std::size_t offset, std::uint32_t value);
void putBigEndianU32(std::string &bytes, std::size_t offset, std::uint32_t value);
std::uint32_t getU32(std::string const &bytes, std::size_t offset);

// Offsets inside machO64 images, for tests that lie in a field.
constexpr std::size_t kMachHeaderCommandCount = 16;
constexpr std::size_t kFirstCommand = 32;
constexpr std::size_t kSegmentSectionCount = 64; // from the command's start
constexpr std::size_t kSegmentSections = 72;     // from the command's start
constexpr std::size_t kSectionSize = 40;         // from the section's start (u64)
constexpr std::size_t kSectionOffset = 48;       // from the section's start (u32)

} // namespace kximtest
