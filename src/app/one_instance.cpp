#include "app/one_instance.h"

#include <cstdio>

#include "app/fm_main.h"

namespace orv {

namespace {

constexpr char kActivate[] = "activate";

}  // namespace

std::optional<int> OneInstance::HandOver() {
  InstanceClaim claim = ClaimInstance(kActivate);
  switch (claim.outcome) {
    case InstanceClaim::Outcome::kFirst:
      listener_ = std::move(claim.listener);
      return std::nullopt;
    case InstanceClaim::Outcome::kHandedOver:
      return 0;
    case InstanceClaim::Outcome::kRefused:
      std::fprintf(stderr, "orvdesk: the program runs already and could not show its window\n");
      return 1;
    case InstanceClaim::Outcome::kNoAnswer:
      std::fprintf(stderr,
                   "orvdesk: the program runs already on this display but does not answer\n");
      return 1;
    case InstanceClaim::Outcome::kNoDisplay:
      return std::nullopt;  // the display is looked for next, and its absence reported
    case InstanceClaim::Outcome::kUnavailable:
      break;
  }
  std::fprintf(stderr,
               "orvdesk: no private folder for the one-instance check; this start runs on its "
               "own\n");
  return std::nullopt;
}

void OneInstance::Serve(TFmMain& form, Desktop& desktop) {
  if (!listener_) return;
  listener_->on_request = [&form, &desktop](const std::string& request) {
    if (request != kActivate) return false;
    // Before the configuration the window is shown by the start itself (or held back while
    // the splash shows); afterwards it comes back as from the tray icon.
    if (form.Offset()) form.ShowFromTray();
    desktop.window().Activate();
    return true;
  };
}

}  // namespace orv
