/*
 * Converts between the module's byte strings and QString. The cp1252 pair works character by
 * character and loses what has no such form, while the path pair must bring the bytes back, so it
 * carries undecodable ones through as lone surrogates. from_message() settles the encoding by
 * trying UTF-8 first.
 */
#include "platform/qt/text_codec.h"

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
    // Steps over the low half, so a character beyond U+FFFF gives one "?" and not two; c still
    // holds the high half.
    if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    out += c.isSurrogate() ? '?' : to_byte(c.unicode());
  }
  return out;
}

namespace {
constexpr char16_t kEscapedByte = 0xDC00;   // + the byte: 0xDC80 to 0xDCFF
}  // namespace

QString from_path(std::string_view bytes) {
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  while (!bytes.empty()) {
    const Utf8Char c = decode_utf8(bytes);
    if (c.length == 0) {   // never below 0x80: ASCII is always a character
      // A lone byte 0xE9 becomes U+DCE9, and to_path() turns that back into 0xE9.
      out.append(QChar(static_cast<char16_t>(kEscapedByte + static_cast<unsigned char>(bytes[0]))));
      bytes.remove_prefix(1);
      continue;
    }
    out.append(QString::fromUcs4(&c.code, 1));
    bytes.remove_prefix(c.length);
  }
  return out;
}

std::string to_path(const QString& name) {
  std::string out;
  out.reserve(static_cast<std::size_t>(name.size()));
  for (qsizetype i = 0; i < name.size(); ++i) {
    const QChar c = name[i];
    if (c.isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) {
      // Both halves are encoded together, since neither has a UTF-8 form alone; testing for a pair
      // first also keeps its low half from being taken for an escaped byte.
      out += name.mid(i, 2).toUtf8().toStdString();
      ++i;
    } else if (c.unicode() >= kEscapedByte + 0x80 && c.unicode() <= kEscapedByte + 0xFF) {
      out += static_cast<char>(c.unicode() - kEscapedByte);
    } else if (c.isSurrogate()) {
      out += '?';   // half of a character: none
    } else {
      out += QString(c).toUtf8().toStdString();
    }
  }
  return out;
}

QString from_message(std::string_view text) {
  bool ascii = true;
  for (char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
  if (ascii) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The decoding runs on the conversion to QString, so hasError() has its answer only after this
  // line; with Stateless, a sequence cut off at the end counts as an error too.
  QString decoded = utf8(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())));
  return utf8.hasError() ? from_cp1252(text) : decoded;
}

}  // namespace platform::qt
