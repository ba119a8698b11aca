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

std::string Windows1252ToUtf8(std::string_view bytes) {
    return FromWindows1252(bytes).toStdString();
}

}  // namespace kalmar1::platform
