// The browser as the page bridge sees it: a view that shows one page, hands trusted pages their
// window.external, relays their calls and runs script in them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shared/call_outcome.h"
#include "shared/variant.h"

namespace orv {

// What the host asks of its owner.
class PageHostClient {
 public:
  virtual ~PageHostClient() = default;
  // A trusted page reaches for window.external. Returns the names of the methods it may call,
  // in DISPID order from 201.
  virtual std::vector<std::u16string> GetExternal() = 0;
  // A trusted page calls a method.
  virtual CallOutcome CallExternal(int32_t dispid, std::span<const Variant> args) = 0;
};

// A document of the main view's top frame that a later script of the shell is meant for (the
// one that made a call); it never stands for a later document or one restored from history.
struct PageDocument {
  uint64_t id = 0;  // 0: none
};

class PageHost {
 public:
  virtual ~PageHost() = default;

  virtual void SetClient(PageHostClient* client) = 0;

  // The pages that get window.external: those whose origin (scheme, host and port) is the
  // origin of one of these URLs. Every other page and frame gets nothing.
  virtual void SetTrustedOrigins(const std::vector<std::string>& urls) = 0;

  // Hosts besides the servers' whose pages the main view may show (sign-in pages); exact host
  // names, compared without regard to case. No window.external for them.
  virtual void SetSignInHosts(const std::vector<std::string>& /*hosts*/) {}

  // The developer tools for the page's authors (--developer): the engine's inspector and a
  // reload key. Without this call neither exists.
  virtual void EnableDeveloperTools() {}

  virtual void LoadUri(const std::string& uri) = 0;

  // Called inside a page's call: that call keeps the page alive until it returns. Its web
  // process then keeps running the page's event loop while it waits (timers, animation
  // frames, painting, input and further page calls run inside the call), and a navigation of
  // the main view that starts meanwhile waits until the call has returned. When a new
  // document is already about to replace the page, the call waits with the page still.
  virtual void KeepPageAlive() {}

  // Runs script text in the main frame's current document, when the application shows one
  // (the shell's own events), and waits for it to finish; the program's events go on meanwhile
  // and the script may call window.external again. Throws AutomationError when there is no
  // such document, the script throws, or the page's process goes away.
  virtual void RunScript(std::u16string_view script) = 0;

  // The top document of the page whose call is being served (a frame's call counts for the
  // top document it was made under); none outside a call.
  virtual PageDocument CallingDocument() const = 0;
  // As RunScript, in that document only: when the main frame has moved on to another
  // document since, nothing runs and AutomationError is thrown.
  virtual void RunScriptIn(PageDocument document, std::u16string_view script) = 0;

  // Loads a URL in a hidden view of its own (the same cookies, no window.external, no
  // dialogs). When its top-level document has loaded, `done` gets the body's inner HTML
  // (nothing when it could not be read) and the hidden view is released. A second call while
  // one is loading replaces that load: only the latest URL's page answers, to the latest
  // `done`; the earlier one is never called.
  virtual void LoadHidden(const std::string& uri,
                          std::function<void(std::optional<std::u16string> body)> done) = 0;
};

}  // namespace orv
