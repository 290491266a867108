/*
 * Resolves a member name against the object's own table, checks access kind and argument count on
 * the calling thread, and only then runs the handler on the office's call thread.
 */
#include "platform/linux/uno/uno_object.h"

namespace orv::uno {

AutomationValue UnoObject::Invoke(std::u16string_view member, InvokeKind kind,
                                  std::vector<AutomationArg>& args) {
  const Member* found = nullptr;
  for (const Member& m : Members()) {
    if (EqualsIgnoreAsciiCase(m.name, member)) found = &m;
  }
  if (found == nullptr) {
    throw AutomationError(kDispUnknownName,
                          "unknown member " + Utf16ToUtf8(member) + " of " + TypeName());
  }
  // kMethodOrPropertyGet fits both a getter and a method; a getter also accepts kMethod, while a
  // kPut entry accepts nothing but kPropertyPut.
  const bool kind_fits =
      found->access == Access::kPut ? kind == InvokeKind::kPropertyPut
      : found->access == Access::kGet
          ? kind != InvokeKind::kPropertyPut
          : kind == InvokeKind::kMethod || kind == InvokeKind::kMethodOrPropertyGet;
  if (!kind_fits) {
    throw AutomationError(kDispMemberNotFound, Utf16ToUtf8(member) + " cannot be reached that way");
  }
  if (args.size() < found->min_args || args.size() > found->max_args) {
    throw AutomationError(kDispBadParamCount,
                          "wrong number of arguments for " + Utf16ToUtf8(member));
  }
  AutomationValue result;
  // Capturing locals by reference works because Run returns only after the handler has finished;
  // it also rethrows the handler's error here.
  office_->thread->Run([&] {
    try {
      result = found->handler(*this, args);
    } catch (const css::uno::Exception&) {
      throw AutomationError(kDispException, Utf16ToUtf8(member) + ": " + CaughtUnoMessage());
    }
  });
  return result;
}

// An argument marked kMissing still counts towards args.size(), so it can pass Invoke's count
// check and is caught here.
const Variant& RequiredArg(std::vector<AutomationArg>& args, size_t i) {
  if (args.size() <= i || args[i].kind == AutomationArg::Kind::kMissing) {
    throw AutomationError(kDispParamNotOptional, "argument missing");
  }
  return args[i].Value();
}

}  // namespace orv::uno
