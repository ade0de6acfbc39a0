#include "platform/qt/text_codec.h"

#include <QFile>
#include <QStringDecoder>

#include "platform/charset.h"

namespace platform::qt {
namespace {

char to_byte(char16_t c) {
  const int byte = unicode_to_cp1252(c);
  return byte < 0 ? '?' : static_cast<char>(byte);
}

}  // namespace

QString from_cp1252(std::string_view text) {
  QString out;
  out.reserve(static_cast<qsizetype>(text.size()));
  for (char ch : text) {
    out.append(QChar(static_cast<char16_t>(cp1252_to_unicode(static_cast<unsigned char>(ch)))));
  }
  return out;
}

std::string to_cp1252(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  for (qsizetype i = 0; i < text.size(); ++i) {
    QChar c = text[i];
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    out += c.isSurrogate() ? '?' : to_byte(c.unicode());
  }
  return out;
}

QString from_path(std::string_view bytes) {
  return QFile::decodeName(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
}

std::string to_path(const QString& name, std::size_t limit) {
  QByteArray bytes = QFile::encodeName(name);
  std::size_t n = static_cast<std::size_t>(bytes.size());
  if (limit > 0 && n > limit) {
    n = limit;
    // Back off over continuation bytes to the start of the cut character.
    while (n > 0 && (static_cast<unsigned char>(bytes[static_cast<qsizetype>(n)]) & 0xC0) == 0x80) --n;
  }
  return std::string(bytes.constData(), n);
}

QString from_message(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return utf8.hasError() ? from_cp1252(text) : decoded;
}

}  // namespace platform::qt
