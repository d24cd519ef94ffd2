// Inflation of a gzip stream held in memory (zlib).
#include "utils/StringUtils.h"

#include <climits>

#include <zlib.h>

namespace StringUtils {

namespace internal {

bool GunzipBytes(unsigned char const* data, std::size_t size, std::string& out,
                 std::size_t outputLimit) {
    if (size == 0) {
        out.clear();
        return true;
    }
    out.clear();
    // zlib counts input and output space in 32-bit uInt. Rather than feed a stream of 4 GiB
    // or more in slices, such an input is refused before a byte of it is read; in-memory gzip
    // texts of that size are no use case here, and no count can wrap this way.
    if (size > UINT_MAX || !data) return false;
    if (outputLimit > UINT_MAX) outputLimit = UINT_MAX;

    // The buffer starts at the input's size and grows by half of it; std::string grows its
    // capacity geometrically, so many steps do not copy the output over and over.
    std::size_t const growthStep = size / 2 > 0 ? size / 2 : 1;
    std::string buffer(size < outputLimit ? size : outputLimit, '\0');

    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.total_out = 0;
    if (inflateInit2(&stream, 15 + 16) != Z_OK) return false;

    int status;
    do {
        std::size_t written = stream.total_out;
        if (written >= buffer.size() && buffer.size() < outputLimit) {
            std::size_t room = outputLimit - buffer.size();
            buffer.resize(buffer.size() + (growthStep < room ? growthStep : room), '\0');
        }
        // At the limit avail_out is 0: inflate may still read the trailer and end the
        // stream, and otherwise reports that it cannot go on.
        stream.next_out = reinterpret_cast<Bytef*>(&buffer[0]) + written;
        stream.avail_out = static_cast<uInt>(buffer.size() - written);
        status = inflate(&stream, Z_SYNC_FLUSH);
    } while (status == Z_OK);

    std::size_t produced = stream.total_out;
    int endStatus = inflateEnd(&stream);
    if (status != Z_STREAM_END || endStatus != Z_OK) return false;
    buffer.resize(produced);
    out = std::move(buffer);
    return true;
}

} // namespace internal

bool GunzipString(std::string const& compressed, std::string& out) {
    return internal::GunzipBytes(reinterpret_cast<unsigned char const*>(compressed.data()),
                                 compressed.size(), out, UINT_MAX);
}

} // namespace StringUtils
