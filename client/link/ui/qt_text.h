// The one function pair that turns the client's GBK texts into screen texts
// and back, at the widget boundary.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vk {

QString FromGbk(std::string_view gbk);
std::string ToGbk(const QString& text);

}  // namespace vk
