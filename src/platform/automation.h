// Late-bound automation: objects of another program, created by a program id and driven by
// member name, the way a script drives an application it knows only by its members' names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shared/variant.h"

namespace orv {

class AutomationObject;
using AutomationRef = std::shared_ptr<AutomationObject>;

// What a member gives back: a plain value, or another object of the same program.
struct AutomationValue {
  Variant value;
  AutomationRef object;
};

// One argument of a member access.
struct AutomationArg {
  enum class Kind { kByValue, kByReference, kMissing };

  // A copy of the value.
  static AutomationArg ByValue(Variant v) { return {Kind::kByValue, std::move(v), nullptr}; }
  // The caller's own variable, which the member may read and write.
  static AutomationArg ByReference(Variant& v) { return {Kind::kByReference, {}, &v}; }
  // An argument left out on purpose, so that the member takes its default.
  static AutomationArg Missing() { return {Kind::kMissing, {}, nullptr}; }

  const Variant& Value() const { return kind == Kind::kByReference ? *reference : value; }

  Kind kind = Kind::kByValue;
  Variant value;
  Variant* reference = nullptr;
};

// How a member is reached: as a method (whose result may be used), as a property read, or as a
// property write (the value is the last argument).
enum class InvokeKind { kMethod, kPropertyGet, kMethodOrPropertyGet, kPropertyPut };

class AutomationObject {
 public:
  virtual ~AutomationObject() = default;

  // Reaches the member named `member` (compared without regard to case). A name the object
  // does not have throws AutomationError(kDispUnknownName); a member that fails throws
  // AutomationError with the status it reported. Neither leaves the object unusable.
  virtual AutomationValue Invoke(std::u16string_view member, InvokeKind kind,
                                 std::vector<AutomationArg>& args) = 0;

  // The three shapes every caller uses.
  AutomationValue Get(std::u16string_view member, std::vector<AutomationArg> args = {}) {
    return Invoke(member,
                  args.empty() ? InvokeKind::kMethodOrPropertyGet : InvokeKind::kPropertyGet, args);
  }
  void Put(std::u16string_view member, Variant value) {
    std::vector<AutomationArg> args{AutomationArg::ByValue(std::move(value))};
    Invoke(member, InvokeKind::kPropertyPut, args);
  }
  void Call(std::u16string_view member, std::vector<AutomationArg> args = {}) {
    Invoke(member, InvokeKind::kMethod, args);
  }
};

class AutomationServer {
 public:
  virtual ~AutomationServer() = default;
  // A new object of the program registered under `prog_id` (compared without regard to
  // case), or nothing when the program is not installed, cannot be started or refuses.
  virtual AutomationRef Create(std::u16string_view prog_id) = 0;
};

}  // namespace orv
