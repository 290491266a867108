#include "platform/linux/webkit/webkit_web_data.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "platform/linux/system/main_loop_wait.h"

namespace orv {

namespace {

// The data that the network process alone holds: it can be fetched and removed while the
// page's own process waits inside a page call. Besides the HTTP cache, service workers and the
// caches they fill (the Cache API) can answer a page's loads themselves, also when the servers
// are down, so they go with it.
constexpr auto kDiskTypes = static_cast<WebKitWebsiteDataTypes>(
    WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS |
    WEBKIT_WEBSITE_DATA_DOM_CACHE);
constexpr auto kCookieTypes =
    static_cast<WebKitWebsiteDataTypes>(kDiskTypes | WEBKIT_WEBSITE_DATA_COOKIES);

// How long a purge step may take before the caller goes on regardless.
constexpr int kBoundMilliseconds = 5000;

struct Pending {
  bool done = false;
  GList* records = nullptr;
};

// Runs the main loop until the step is done or the bound has passed. A step that did not
// finish in time keeps its state for the late callback (which then frees it).
bool WaitFor(std::shared_ptr<Pending> pending) {
  return RunMainLoopUntil([&] { return pending->done; }, kBoundMilliseconds);
}

void FreeRecords(GList* records) {
  g_list_free_full(records, reinterpret_cast<GDestroyNotify>(webkit_website_data_unref));
}

// The records of the given types.
GList* FetchRecords(WebKitWebsiteDataManager* manager, WebKitWebsiteDataTypes types) {
  auto pending = std::make_shared<Pending>();
  webkit_website_data_manager_fetch(
      manager, types, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        auto* p = static_cast<std::shared_ptr<Pending>*>(data);
        (*p)->records = webkit_website_data_manager_fetch_finish(
            WEBKIT_WEBSITE_DATA_MANAGER(source), result, nullptr);
        (*p)->done = true;
        if (p->use_count() == 1) FreeRecords((*p)->records);  // the caller gave up
        delete p;
      },
      new std::shared_ptr<Pending>(pending));
  if (!WaitFor(pending)) return nullptr;
  return std::exchange(pending->records, nullptr);
}

// The records among `records` whose names are listed.
GList* Chosen(GList* records, const std::vector<std::string>& names) {
  GList* chosen = nullptr;
  for (GList* l = records; l != nullptr; l = l->next) {
    auto* record = static_cast<WebKitWebsiteData*>(l->data);
    const char* name = webkit_website_data_get_name(record);
    if (name != nullptr && std::find(names.begin(), names.end(), name) != names.end()) {
      chosen = g_list_prepend(chosen, record);
    }
  }
  return chosen;
}

// The memory cache lives in the page's own process, which is busy while a page call waits:
// its removal is requested now and runs as soon as that process is free again.
void RemoveMemoryCacheLater(WebKitWebsiteDataManager* manager,
                            const std::vector<std::string>& names) {
  auto* wanted = new std::vector<std::string>(names);
  webkit_website_data_manager_fetch(
      manager, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, nullptr,
      +[](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::vector<std::string>> names(
            static_cast<std::vector<std::string>*>(data));
        auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(source);
        GList* records = webkit_website_data_manager_fetch_finish(manager, result, nullptr);
        GList* chosen = Chosen(records, *names);
        if (chosen != nullptr) {
          webkit_website_data_manager_remove(manager, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, chosen,
                                             nullptr, nullptr, nullptr);
        }
        g_list_free(chosen);
        FreeRecords(records);
      },
      wanted);
}

}  // namespace

std::vector<std::string> WebKitWebData::RecordNames() {
  GList* records = FetchRecords(manager_, kCookieTypes);
  std::vector<std::string> names;
  for (GList* l = records; l != nullptr; l = l->next) {
    const char* name = webkit_website_data_get_name(static_cast<WebKitWebsiteData*>(l->data));
    if (name != nullptr) names.emplace_back(name);
  }
  FreeRecords(records);
  return names;
}

void WebKitWebData::Remove(const std::vector<std::string>& names, bool cookies) {
  WebKitWebsiteDataTypes types = cookies ? kCookieTypes : kDiskTypes;
  GList* records = FetchRecords(manager_, types);
  GList* chosen = Chosen(records, names);
  if (chosen != nullptr) {
    auto pending = std::make_shared<Pending>();
    webkit_website_data_manager_remove(
        manager_, types, chosen, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* p = static_cast<std::shared_ptr<Pending>*>(data);
          webkit_website_data_manager_remove_finish(WEBKIT_WEBSITE_DATA_MANAGER(source), result,
                                                    nullptr);
          (*p)->done = true;
          delete p;
        },
        new std::shared_ptr<Pending>(pending));
    WaitFor(pending);
  }
  g_list_free(chosen);
  FreeRecords(records);
  RemoveMemoryCacheLater(manager_, names);
}

}  // namespace orv
