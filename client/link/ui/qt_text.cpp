/*
 * Converts between GBK bytes and QString by passing through UTF-8 in both directions, using the
 * platform's GBK converters.
 */
#include "client/link/ui/qt_text.h"

#include "platform/gbk.h"

namespace vk {

QString FromGbk(std::string_view gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string ToGbk(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace vk
