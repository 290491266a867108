// What every part of the UNO automation server shares: UNO names, text conversions between
// the program's UTF-16 and the office's strings, property lists, and the errors members end
// with.
#pragma once

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/uno/Any.hxx>
#include <com/sun/star/uno/Exception.hpp>
#include <com/sun/star/uno/Reference.hxx>
#include <com/sun/star/uno/Sequence.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <rtl/ustring.hxx>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "shared/automation_error.h"
#include "platform/linux/uno/uno_office_process.h"
#include "shared/utf16.h"
#include "shared/variant.h"

namespace orv::uno {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;

// How long an office whose documents are closed is given to end by itself before it is killed.
constexpr int kTerminateWaitMs = 3000;
constexpr int kCloseVetoWaitMs = 3000;
constexpr int kPrintWaitMs = 30000;
constexpr int kRetryMs = 25;
constexpr int kRestartExitCode = 81;

inline OUString ToOUString(std::u16string_view text) {
  return OUString(reinterpret_cast<const sal_Unicode*>(text.data()),
                  static_cast<sal_Int32>(text.size()));
}
inline OUString ToOUString(const std::string& utf8) {
  return OUString(utf8.data(), static_cast<sal_Int32>(utf8.size()), RTL_TEXTENCODING_UTF8);
}
inline std::u16string ToU16(const OUString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.getStr()),
                        static_cast<size_t>(text.getLength()));
}

inline css::beans::PropertyValue Property(const char* name, const Any& value) {
  css::beans::PropertyValue property;
  property.Name = OUString::createFromAscii(name);
  property.Value = value;
  return property;
}

template <typename... P>
Sequence<css::beans::PropertyValue> Properties(P... properties) {
  Sequence<css::beans::PropertyValue> sequence(static_cast<sal_Int32>(sizeof...(P)));
  sal_Int32 i = 0;
  ((sequence.getArray()[i++] = properties), ...);
  return sequence;
}

[[noreturn]] inline void Fail(const std::string& message) {
  throw AutomationError(kDispException, message);
}

// The UNO exception being handled, as a message with its type.
inline std::string CaughtUnoMessage() {
  const Any caught = cppu::getCaughtException();
  std::string message = Utf16ToUtf8(ToU16(caught.getValueTypeName()));
  css::uno::Exception exception;
  if ((caught >>= exception) && !exception.Message.isEmpty()) {
    message += ": " + Utf16ToUtf8(ToU16(exception.Message));
  }
  return message;
}

inline OUString UrlOfPath(const Variant& path_value) {
  const std::u16string text = path_value.ToText();
  if (text.empty()) Fail("empty file name");
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(Utf16ToUtf8(text), ec);
  return ToOUString(FileUrlFromPath(path.lexically_normal().string()));
}

inline bool ToBool(const Variant& value) {
  if (value.type() == Variant::Type::kBool) return value.AsBool();
  return value.ToInt32() != 0;
}

}  // namespace orv::uno
