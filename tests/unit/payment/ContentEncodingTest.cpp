// The payment service's reply coded as its Content-Encoding says.
#include <gtest/gtest.h>

#include <zlib.h>

#include "payment/ContentEncoding.h"

namespace kalmar1::payment {
namespace {

// These are window-bit values for zlib's deflateInit2: 15 gives a zlib header and trailer, adding
// 16 gives a gzip wrapper instead, and a negative value gives bare deflate with no wrapper.
constexpr int kZlibForm = 15;
constexpr int kGzipForm = 15 + 16;
constexpr int kBareDeflate = -15;

// Compresses in one Z_FINISH call; the buffer is sized with deflateBound, so that call ends the
// stream, and the string is then cut to total_out.
std::string Pack(const std::string& data, int windowBits) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY),
              Z_OK);
    std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

const std::string kReply =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?><NativeMethods.POSData><TransactionResult>00"
    "</TransactionResult></NativeMethods.POSData>";

struct Case {
    const char* name;
    std::string body;
    const char* coding;
    std::optional<std::string> decoded;
};

class DecodeContentTest : public testing::TestWithParam<Case> {};

// The result is compared as an optional: nullopt means the body was rejected, not decoded to an
// empty text.
TEST_P(DecodeContentTest, Decodes) {
    EXPECT_EQ(DecodeContent(GetParam().body, GetParam().coding), GetParam().decoded);
}

// Defined after kReply because it is packed from it during static initialisation, which follows
// the order of definition.
const std::string kGzip = Pack(kReply, kGzipForm);

// Rejected cases cover an unknown coding, a body not in the named coding, a stream cut in half, an
// empty gzip body, and a body whose output would pass kMaxDecodedReply; an empty body with no
// coding decodes to an empty text.
INSTANTIATE_TEST_SUITE_P(
    Codings, DecodeContentTest,
    testing::Values(
        Case{"NoCoding", kReply, "", kReply}, Case{"Identity", kReply, "identity", kReply},
        Case{"Gzip", kGzip, "gzip", kReply}, Case{"GzipAnyCase", kGzip, " GZip ", kReply},
        Case{"XGzip", kGzip, "x-gzip", kReply},
        Case{"DeflateZlibForm", Pack(kReply, kZlibForm), "deflate", kReply},
        Case{"DeflateBare", Pack(kReply, kBareDeflate), "deflate", kReply},
        // Codings listed in the order applied: undone last first.
        Case{"TwoCodings", Pack(Pack(kReply, kZlibForm), kGzipForm), "deflate, gzip", kReply},
        Case{"EmptyReply", "", "", std::string()},
        Case{"UnknownCoding", kReply, "br", std::nullopt},
        Case{"NotCompressed", kReply, "gzip", std::nullopt},
        Case{"Truncated", kGzip.substr(0, kGzip.size() / 2), "gzip", std::nullopt},
        Case{"EmptyGzip", "", "gzip", std::nullopt},
        // A small body that would unpack beyond any payment reply.
        Case{"TooLarge", Pack(std::string(kMaxDecodedReply + 1, ' '), kGzipForm), "gzip",
             std::nullopt}),
    [](const testing::TestParamInfo<Case>& p) { return p.param.name; });

}  // namespace
}  // namespace kalmar1::payment
