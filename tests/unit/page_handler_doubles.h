// A test double of the handlers the window and the browser give the external object: each
// method calls the function the test set (undefined when it set none), and Attach hands all of
// them to an external object.
#pragma once

#include <functional>
#include <string>

#include "bridge/orv_external.h"

namespace orv::test {

class FakePageHandlers final : public IOrvFormExternal,
                               public IOrvSetExternal,
                               public IOrvInsertExternal,
                               public IOrvLoaderExternal,
                               public IOrvDownloadExternal {
 public:
  using Download =
      std::function<Variant(const std::u16string&, const std::u16string&, const std::u16string&,
                            const std::u16string&, const std::u16string&)>;
  std::function<Variant(const std::u16string&)> form;
  // Receives a copy of its own, as a handler that changes its argument would.
  std::function<Variant(const std::u16string&, Variant)> set;
  std::function<Variant(const std::u16string&)> insert;
  std::function<Variant(const std::u16string&, const std::u16string&)> loader;
  Download download2;
  Download download3;

  void Attach(TOrvExternal& external) {
    external.form = this;
    external.settings = this;
    external.insertion = this;
    external.loader = this;
    external.downloads = this;
  }

  Variant OrvFormExternal(const std::u16string& Func) override {
    return form ? form(Func) : Variant();
  }
  Variant OrvSetExternal(const std::u16string& Func, const Variant& Param) override {
    return set ? set(Func, Param) : Variant();
  }
  Variant OrvInsertExternal(const std::u16string& Text) override {
    return insert ? insert(Text) : Variant();
  }
  Variant OrvLoaderExternal(const std::u16string& Url, const std::u16string& Callback) override {
    return loader ? loader(Url, Callback) : Variant();
  }
  Variant OrvDownload2External(const std::u16string& Url, const std::u16string& FileName,
                               const std::u16string& FuncBegin, const std::u16string& FuncWork,
                               const std::u16string& FuncEnd) override {
    return download2 ? download2(Url, FileName, FuncBegin, FuncWork, FuncEnd) : Variant();
  }
  Variant OrvDownload3External(const std::u16string& Url, const std::u16string& FileName,
                               const std::u16string& FuncBegin, const std::u16string& FuncWork,
                               const std::u16string& FuncEnd) override {
    return download3 ? download3(Url, FileName, FuncBegin, FuncWork, FuncEnd) : Variant();
  }
};

}  // namespace orv::test
