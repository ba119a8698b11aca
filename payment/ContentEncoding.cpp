/*
 * Undoes an HTTP Content-Encoding. DecodeContent splits the lower-cased header into its codings
 * and passes the body through Inflate once per compressed coding, the last listed first. The size
 * cap is checked while inflating and again at the end.
 */
#include "payment/ContentEncoding.h"

#include <zlib.h>

#include <vector>

namespace kalmar1::payment {

namespace {

// zlib window bits: the zlib form, gzip, bare deflate.
constexpr int kZlibForm = 15;
// Adding 16 to the window bits makes zlib expect a gzip header; a negative value reads deflate
// data with no header.
constexpr int kGzipForm = 15 + 16;
constexpr int kBareDeflate = -15;

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<std::string> Inflate(std::string_view data, int windowBits) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) return std::nullopt;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[16384];
    int r = Z_OK;
    while (r == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        r = inflate(&z, Z_NO_FLUSH);
        // Any zlib error, including "no progress possible", leaves r short of the stream end, so
        // Inflate returns nothing.
        if (r != Z_OK && r != Z_STREAM_END) break;
        out.append(chunk, sizeof chunk - z.avail_out);
        // The cap is checked per chunk, so output beyond it stops inflating at once rather than
        // after the whole stream.
        if (out.size() > kMaxDecodedReply) r = Z_MEM_ERROR;
        // No progress without input left: the data ends before its stream does.
        if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) r = Z_DATA_ERROR;
    }
    inflateEnd(&z);
    if (r != Z_STREAM_END) return std::nullopt;
    return out;
}

}  // namespace

std::optional<std::string> DecodeContent(std::string_view body, std::string_view contentEncoding) {
    std::vector<std::string> codings;
    std::size_t from = 0;
    const std::string header = Lower(contentEncoding);
    for (;;) {
        const std::size_t comma = header.find(',', from);
        const std::string_view part = Trimmed(std::string_view(header).substr(
            from, comma == std::string::npos ? std::string::npos : comma - from));
        if (!part.empty()) codings.emplace_back(part);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    std::string data(body);
    // Codings are undone in reverse order: for "gzip, identity", identity is undone first, then
    // gzip.
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        std::optional<std::string> decoded;
        if (*it == "identity") {
            decoded = data;
        } else if (*it == "gzip" || *it == "x-gzip") {
            decoded = Inflate(data, kGzipForm);
        } else if (*it == "deflate") {
            decoded = Inflate(data, kZlibForm);
            // Some servers send bare deflate data under this name, so the zlib form is tried first
            // and raw data second.
            if (!decoded) decoded = Inflate(data, kBareDeflate);
        }
        if (!decoded) return std::nullopt;
        data = std::move(*decoded);
    }
    // This check also covers bodies with no coding or only identity, which never pass through
    // Inflate.
    if (data.size() > kMaxDecodedReply) return std::nullopt;
    return data;
}

}  // namespace kalmar1::payment
