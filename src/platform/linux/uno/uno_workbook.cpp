// "Workbooks" (Open, Add) and the "Workbook" (Save, SaveAs, Saved, Close).
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/util/XModifiable.hpp>

#include <algorithm>
#include <filesystem>

#include "platform/linux/system/posix_file_system.h"
#include "platform/linux/uno/uno_object.h"

namespace orv::uno {

namespace {

// The file the office is to read or write for a path: where the path's symbolic links lead, so
// that the office follows none itself. Another user's link in a shared folder is not followed
// (WriteTarget): that is an error, and the office touches no file.
Variant FileBehind(const Variant& path) {
  const std::string text = Utf16ToUtf8(path.ToText());
  if (text.empty()) Fail("empty file name");
  std::optional<std::string> target = WriteTarget(text);
  if (!target) Fail(text + " is a link that is not followed");
  return Variant(Utf8ToUtf16(*target));
}

// Filters for SaveAs by the file name's extension; anything else is saved as .xlsx, the
// format a new workbook has by default.
struct SaveFilter {
  const char* extension;
  const char* filter;
  const char* options;
};
constexpr SaveFilter kSaveFilters[] = {
    {".xls", "MS Excel 97", nullptr},
    {".xlsx", "Calc MS Excel 2007 XML", nullptr},
    {".xlsm", "Calc MS Excel 2007 VBA XML", nullptr},
    {".ods", "calc8", nullptr},
    {".ots", "calc8_template", nullptr},
    {".fods", "OpenDocument Spreadsheet Flat XML", nullptr},
    // Comma-separated, double quotes, UTF-8, from the first line.
    {".csv", "Text - txt - csv (StarCalc)", "44,34,76,1"},
    {".txt", "Text - txt - csv (StarCalc)", "9,34,76,1"},
};

const SaveFilter& FilterFor(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const SaveFilter& filter : kSaveFilters) {
    if (extension == filter.extension) return filter;
  }
  return kSaveFilters[1];
}

class Workbook final : public UnoObject {
 public:
  Workbook(std::shared_ptr<Office> office, Reference<css::frame::XModel> document)
      : UnoObject(std::move(office)), document_(std::move(document)) {}
  ~Workbook() override { ReleaseOnThread(document_); }

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {
        {u"Save", Access::kMethod, 0, 0, &Save},
        {u"SaveAs", Access::kMethod, 1, 12, &SaveAs},
        {u"Saved", Access::kPut, 1, 1, &PutSaved},
        {u"Close", Access::kMethod, 0, 3, &Close},
    };
    return kMembers;
  }
  std::string TypeName() const override { return "Workbook"; }

  static AutomationValue Save(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Workbook&>(object);
    self.state().CheckRunning();
    Reference<css::frame::XStorable>(self.document_, UNO_QUERY_THROW)->store();
    return Nothing();
  }

  static AutomationValue SaveAs(UnoObject& object, std::vector<AutomationArg>& args) {
    auto& self = static_cast<Workbook&>(object);
    const Variant& name = RequiredArg(args, 0);
    self.state().CheckRunning();
    const SaveFilter filter = FilterFor(Utf16ToUtf8(name.ToText()));
    const Variant path = FileBehind(name);
    const OUString url = UrlOfPath(path);
    // The office would create missing folders; a workbook is saved only into one that exists.
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::absolute(Utf16ToUtf8(path.ToText()), ec).parent_path();
    if (!std::filesystem::is_directory(folder, ec)) {
      Fail("the folder " + folder.string() + " does not exist");
    }
    Reference<css::frame::XStorable> storable(self.document_, UNO_QUERY_THROW);
    if (filter.options != nullptr) {
      storable->storeAsURL(
          url, Properties(Property("FilterName", Any(OUString::createFromAscii(filter.filter))),
                          Property("FilterOptions", Any(OUString::createFromAscii(filter.options))),
                          Property("Overwrite", Any(true))));
    } else {
      storable->storeAsURL(
          url, Properties(Property("FilterName", Any(OUString::createFromAscii(filter.filter))),
                          Property("Overwrite", Any(true))));
    }
    return Nothing();
  }

  static AutomationValue PutSaved(UnoObject& object, std::vector<AutomationArg>& args) {
    auto& self = static_cast<Workbook&>(object);
    const bool saved = ToBool(RequiredArg(args, 0));
    self.state().CheckRunning();
    Reference<css::util::XModifiable>(self.document_, UNO_QUERY_THROW)->setModified(!saved);
    return Nothing();
  }

  // Closes without asking, whatever was changed.
  static AutomationValue Close(UnoObject& object, std::vector<AutomationArg>&) {
    auto& self = static_cast<Workbook&>(object);
    self.state().CheckRunning();
    CloseDocument(self.document_);
    self.state().Forget(self.document_);
    return Nothing();
  }

  Reference<css::frame::XModel> document_;
};

AutomationValue NewWorkbook(UnoObject& self, const OUString& url, const std::string& what) {
  self.state().CheckRunning();
  Reference<css::frame::XComponentLoader> loader(self.state().desktop, UNO_QUERY_THROW);
  Reference<css::lang::XComponent> component =
      loader->loadComponentFromURL(url, "_blank", 0, Properties(Property("Hidden", Any(true))));
  Reference<css::frame::XModel> document(component, UNO_QUERY);
  if (!document.is()) Fail("cannot open " + what);
  self.state().documents.push_back(document);
  return {{}, std::make_shared<Workbook>(self.office(), document)};
}

class Workbooks final : public UnoObject {
 public:
  using UnoObject::UnoObject;

 private:
  std::span<const Member> Members() const override {
    static const Member kMembers[] = {
        {u"Open", Access::kMethod, 1, 15, &Open},
        {u"Add", Access::kMethod, 0, 1, &Add},
    };
    return kMembers;
  }
  std::string TypeName() const override { return "Workbooks"; }

  // Opens a workbook file, hidden; a file the office cannot read (corrupt, locked, missing)
  // is an error.
  static AutomationValue Open(UnoObject& self, std::vector<AutomationArg>& args) {
    const Variant& path = RequiredArg(args, 0);
    return NewWorkbook(self, UrlOfPath(FileBehind(path)), Utf16ToUtf8(path.ToText()));
  }

  static AutomationValue Add(UnoObject& self, std::vector<AutomationArg>&) {
    return NewWorkbook(self, "private:factory/scalc", "a new workbook");
  }
};

}  // namespace

AutomationRef MakeWorkbooks(std::shared_ptr<Office> office) {
  return std::make_shared<Workbooks>(std::move(office));
}

AutomationRef MakeWorkbook(std::shared_ptr<Office> office, Reference<css::frame::XModel> document) {
  return std::make_shared<Workbook>(std::move(office), std::move(document));
}

}  // namespace orv::uno
