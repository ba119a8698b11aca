#include "platform/Windows1252.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace kalmar1::platform {

namespace {

constexpr const char* kName = "windows-1252";

}  // namespace

bool Windows1252Available() {
    return QStringDecoder(kName).isValid() && QStringEncoder(kName).isValid();
}

QString FromWindows1252(std::string_view bytes) {
    QStringDecoder decoder(kName);
    // Every byte has a code point, so decoding cannot fail.
    return decoder.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string ToWindows1252(QStringView text) {
    QStringEncoder encoder(kName, QStringConverter::Flag::Stateless);
    QByteArray out = encoder.encode(text);
    if (encoder.hasError()) {
        // The converter marks what it cannot hold with its own substitute byte, which could
        // also be a real character of the text: convert character by character instead.
        out.clear();
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QStringEncoder single(kName, QStringConverter::Flag::Stateless);
            const QByteArray one = single.encode(text.mid(i, n));
            out += single.hasError() ? QByteArray("?") : one;
            i += n;
        }
    }
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

namespace {

// The length of the well-formed UTF-8 sequence of more than one byte at `at`, or 0: no
// overlong form, no surrogate, nothing above U+10FFFF.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t at) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[at + i]); };
    const auto tail = [&](std::size_t i) { return at + i < s.size() && (b(i) & 0xC0) == 0x80; };
    const unsigned char lead = b(0);
    if (lead >= 0xC2 && lead <= 0xDF) return tail(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!tail(1) || !tail(2)) return 0;
        if (lead == 0xE0 && b(1) < 0xA0) return 0;   // overlong
        if (lead == 0xED && b(1) >= 0xA0) return 0;  // surrogate
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!tail(1) || !tail(2) || !tail(3)) return 0;
        if (lead == 0xF0 && b(1) < 0x90) return 0;   // overlong
        if (lead == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

std::string Windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t plainFrom = 0;  // the start of the bytes still to be read as Windows-1252
    const auto flushPlain = [&](std::size_t to) {
        if (to > plainFrom)
            out += FromWindows1252(bytes.substr(plainFrom, to - plainFrom)).toStdString();
    };
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n =
            static_cast<unsigned char>(bytes[i]) < 0x80 ? 0 : Utf8SequenceAt(bytes, i);
        if (n == 0) {
            ++i;
            continue;
        }
        flushPlain(i);
        out.append(bytes.substr(i, n));
        i += n;
        plainFrom = i;
    }
    flushPlain(bytes.size());
    return out;
}

}  // namespace kalmar1::platform
