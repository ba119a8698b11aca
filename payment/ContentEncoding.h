#pragma once

// The payment service may compress its reply (the request offers gzip and deflate). Pure:
// bytes in, bytes out.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalmar1::payment {

// A decoded reply larger than this is no payment reply.
inline constexpr std::size_t kMaxDecodedReply = 4 * 1024 * 1024;

// The body as the service meant it, undoing its Content-Encoding: "gzip" (or "x-gzip"),
// "deflate" (the zlib form, or bare deflate data as some servers send it), "identity" or
// none; several codings listed are undone last first. Nothing for a coding this program does
// not know, for data that does not decode, or for a body larger than kMaxDecodedReply.
std::optional<std::string> DecodeContent(std::string_view body, std::string_view contentEncoding);

}  // namespace kalmar1::payment
