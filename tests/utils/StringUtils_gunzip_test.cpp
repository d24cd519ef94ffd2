// Inflation of in-memory gzip streams by StringUtils::GunzipString.
#include "utils/StringUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <string>

#include <zlib.h>

#include "support/MachineRootTest.h"

namespace {

using std::string;

// windowBits 31: gzip; 15: zlib format; -15: raw deflate.
string compress(string const& content, int windowBits = 31) {
    // The empty braces set zalloc, zfree and opaque to null, which deflateInit2 reads as a request
    // for zlib's own allocator; left unset, they would be taken as function pointers.
    z_stream stream{};
    // An ASSERT_ macro returns without a value and so would not compile in a function that returns
    // a string; failures here are recorded and the helper runs on.
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    // There is a single deflate call and no loop to enlarge the buffer, so it must hold the whole
    // stream from the start. deflateBound gives the upper limit for the initialised stream, and 64
    // bytes are added as a margin.
    string result(deflateBound(&stream, content.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef*>(&result[0]);
    stream.avail_out = static_cast<uInt>(result.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the unused tail of the oversized buffer, so that the last eight bytes of the string
    // really are the gzip trailer. Other tests index damage from the end and rely on this.
    result.resize(stream.total_out);
    deflateEnd(&stream);
    return result;
}

// The standard fixes the sequence of mt19937, so equal seeds give equal bytes on each run and a
// failure can be repeated. Such bytes hardly compress, which keeps the stream about as long as the
// content.
string randomText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random() & 0xFF);
    return text;
}

class StringUtilsGunzipTest : public kximtest::MachineRootTest {};

TEST_F(StringUtilsGunzipTest, InflatesStreamsOfEveryShape) {
    struct Case {
        char const* name;
        string content;
    } const cases[] = {
        {"short text", "hello, gzip"},
        {"one byte", "x"},
        {"empty content", ""},
        {"incompressible", randomText(10000, 1)},
        // The output is hundreds of times the input, so the buffer grows many times.
        {"highly compressible", string(1 << 20, 'a')},
        {"text with NUL bytes", string("a\0b\0c", 5)},
    };
    for (auto const& c : cases) {
        string const gz = compress(c.content);
        // The earlier text must be gone after the call; for the empty content this is the only
        // sign that out was written at all.
        string out = "old";
        EXPECT_TRUE(StringUtils::GunzipString(gz, out)) << c.name;
        EXPECT_EQ(out.size(), c.content.size()) << c.name;
        // Compared inside EXPECT_TRUE so that a mismatch does not print both strings, one of which
        // is a megabyte long.
        EXPECT_TRUE(out == c.content) << c.name;
    }
}

TEST_F(StringUtilsGunzipTest, ContentHundredTimesTheStream) {
    string content;
    // Each line takes 7 bytes, so the loop ends at 28572 lines or 200004 bytes, and the text
    // repeats after 49 bytes.
    for (int i = 0; content.size() < 200000; ++i) content += "line " + std::to_string(i % 7) + "\n";
    string const gz = compress(content);
    // Guards the premise of the test: if the stream were not this small, the checks below would
    // pass without exercising the high ratio.
    ASSERT_GT(content.size(), gz.size() * 100);
    string out;
    EXPECT_TRUE(StringUtils::GunzipString(gz, out));
    EXPECT_TRUE(out == content);
}

TEST_F(StringUtilsGunzipTest, EmptyInputGivesEmptyOutput) {
    string out = "old";
    // Zero bytes are no gzip stream, yet they count as success, unlike a stream cut after its
    // first byte.
    EXPECT_TRUE(StringUtils::GunzipString("", out));
    EXPECT_EQ(out, "");
}

TEST_F(StringUtilsGunzipTest, TruncatedStreamsFail) {
    string const content = randomText(3000, 2) + string(3000, 'z');
    string const gz = compress(content);
    // Cuts 1 to 40 are taken singly, which covers the 10-byte header; after that, steps of 97 save
    // time inside the body. The cut stays below gz.size(), so the complete stream is never tried.
    for (std::size_t cut = 1; cut < gz.size(); cut += (cut < 40 || cut > gz.size() - 20) ? 1 : 97) {
        string out = "old";
        EXPECT_FALSE(StringUtils::GunzipString(gz.substr(0, cut), out)) << cut;
        EXPECT_EQ(out, "") << cut;
    }
}

TEST_F(StringUtilsGunzipTest, OtherFormatsAndDamageFail) {
    string const content = "the quick brown fox jumps over the lazy dog, twice: " + string(500, 'q');
    string gz = compress(content);
    string badCrc = gz;
    // The trailer holds four bytes of CRC followed by four of content length, so the sixth byte
    // from the end belongs to the CRC.
    badCrc[badCrc.size() - 6] ^= 0x55;
    string badLength = gz;
    // This is the third byte of the little-endian length, so flipping its lowest bit adds 65536:
    // the trailer claims 66088 bytes where the content has 552.
    badLength[badLength.size() - 2] ^= 0x01;
    string badHeader = gz;
    badHeader[0] = 0x1e;
    string badBody = gz;
    badBody[gz.size() / 2] ^= 0xFF;
    struct Case {
        char const* name;
        string input;
    } const cases[] = {
        {"zlib format", compress(content, 15)},
        {"raw deflate", compress(content, -15)},
        {"damaged checksum", badCrc},
        {"damaged length", badLength},
        {"damaged magic", badHeader},
        {"damaged body", badBody},
        {"random bytes", randomText(5000, 3)},
        {"gzip magic then junk", string("\x1f\x8b\x08\x00", 4) + randomText(100, 4)},
        {"one byte", "\x1f"},
        {"two bytes", "\x1f\x8b"},
    };
    for (auto const& c : cases) {
        string out = "old";
        EXPECT_FALSE(StringUtils::GunzipString(c.input, out)) << c.name;
        // A failure must also empty out, even where data was inflated before the damage showed, as
        // with a wrong checksum.
        EXPECT_EQ(out, "") << c.name;
    }
}

TEST_F(StringUtilsGunzipTest, OnlyTheFirstMemberIsInflated) {
    // The gzip format allows members to be joined, but inflation stops at the end of the first one
    // and whatever follows does not turn success into failure.
    string const joined = compress("first") + compress("second");
    string out;
    EXPECT_TRUE(StringUtils::GunzipString(joined, out));
    EXPECT_EQ(out, "first");
    EXPECT_TRUE(StringUtils::GunzipString(compress("data") + "trailing junk", out));
    EXPECT_EQ(out, "data");
}

// An input of 4 GiB or more is refused before any byte is read: the range handed in here is
// a complete, valid stream at its start, which would inflate if the size were not checked.
TEST_F(StringUtilsGunzipTest, InputOf4GiBIsRefused) {
    string const gz = compress("would inflate");
    auto const* bytes = reinterpret_cast<unsigned char const*>(gz.data());
    string out = "old";
    // The cast comes before the addition; in unsigned int the sum would wrap to 0. Narrowed to
    // zlib's 32-bit count, 4294967296 would likewise become 0.
    std::size_t const fourGiB = static_cast<std::size_t>(UINT_MAX) + 1;
    EXPECT_FALSE(StringUtils::internal::GunzipBytes(bytes, fourGiB, out, UINT_MAX));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(StringUtils::internal::GunzipBytes(bytes, SIZE_MAX, out, UINT_MAX));
    // The same bytes with their true size inflate, which shows that the size alone caused the two
    // refusals.
    EXPECT_TRUE(StringUtils::internal::GunzipBytes(bytes, gz.size(), out, UINT_MAX));
    EXPECT_EQ(out, "would inflate");
}

TEST_F(StringUtilsGunzipTest, OutputBeyondTheLimitIsRefused) {
    string const content(100000, 'k');
    string const gz = compress(content);
    auto const* bytes = reinterpret_cast<unsigned char const*>(gz.data());
    string out;
    // The limit is 99999 for 100000 bytes of content. One byte too many fails the whole call, and
    // the part that would have fitted is not handed back.
    EXPECT_FALSE(StringUtils::internal::GunzipBytes(bytes, gz.size(), out, content.size() - 1));
    EXPECT_EQ(out, "");
    // Exactly at the limit the stream still ends properly.
    EXPECT_TRUE(StringUtils::internal::GunzipBytes(bytes, gz.size(), out, content.size()));
    EXPECT_TRUE(out == content);
    EXPECT_TRUE(StringUtils::internal::GunzipBytes(bytes, gz.size(), out, content.size() + 1));
    EXPECT_TRUE(out == content);
    // A limit above what zlib can count is held to 4 GiB - 1.
    EXPECT_TRUE(StringUtils::internal::GunzipBytes(bytes, gz.size(), out, SIZE_MAX));
    EXPECT_TRUE(out == content);
    string const empty = compress("");
    // With a limit of 0 the stream still has to be read to its end, and it succeeds because it
    // yields no byte.
    EXPECT_TRUE(StringUtils::internal::GunzipBytes(
        reinterpret_cast<unsigned char const*>(empty.data()), empty.size(), out, 0));
    EXPECT_EQ(out, "");
}

} // namespace
