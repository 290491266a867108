/*
 * Blocks the caller while turning the default main context, with one timer to end the wait and an
 * optional one to wake it for rechecks.
 */
#include "platform/linux/system/main_loop_wait.h"

#include <glib.h>

namespace orv {

bool RunMainLoopUntil(const std::function<bool()>& done, int milliseconds, int recheck_ms) {
  bool timed_out = false;
  const guint deadline = g_timeout_add(
      static_cast<guint>(milliseconds > 0 ? milliseconds : 0),
      +[](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &timed_out);
  const guint tick = recheck_ms > 0
                         ? g_timeout_add(
                               static_cast<guint>(recheck_ms),
                               +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr)
                         : 0;
  while (!timed_out && !done()) g_main_context_iteration(nullptr, TRUE);
  if (tick != 0) g_source_remove(tick);
  // A deadline that fired has removed itself; one still pending must go, since it points at the
  // local timed_out.
  if (!timed_out) g_source_remove(deadline);
  return done();
}

}  // namespace orv
